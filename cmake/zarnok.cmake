# zarnok_module(name SOURCES ... DEPS ...): one static library per module,
# with src/ as the include root so that includes read "engine/world.h".
function(zarnok_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE zarnok_warnings)
endfunction()

# zarnok_test(name SOURCES ... DEPS ... [LABELS ...]): a gtest binary registered with CTest.
function(zarnok_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main zarnok_warnings)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# tests/<dir>/CMakeLists.txt for each listed folder, which must have one.
function(zarnok_add_test_dirs)
  foreach(dir IN LISTS ARGN)
    # A listed folder without its CMakeLists.txt would silently run none of its tests.
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "tests/${dir} has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()

# zarnok_add_modules(dir ...): add src/<dir> for each, and refuse a module
# folder that is missing, unlisted or without its CMakeLists.txt.
function(zarnok_add_modules)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}/src
       ${PROJECT_SOURCE_DIR}/src/* ${PROJECT_SOURCE_DIR}/src/bin/*)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${entry} AND NOT entry STREQUAL "bin"
       AND NOT entry IN_LIST ARGN)
      message(FATAL_ERROR "src/${entry} is not in ZARNOK_MODULES (CMakeLists.txt)")
    endif()
  endforeach()
  foreach(dir IN LISTS ARGN)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "src/${dir} has no CMakeLists.txt")
    endif()
    add_subdirectory(${PROJECT_SOURCE_DIR}/src/${dir})
  endforeach()
endfunction()

# zarnok_write_target_graph(file): one line per target that links one of our
# libraries: "<name> <type> <source dir> <linked zarnok_* libraries>...". The
# include check (tools/check_includes.cpp) reads it.
function(zarnok_write_target_graph file)
  set(lines "")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(links ${target} LINK_LIBRARIES)
      set(deps "")
      foreach(link IN LISTS links)
        if(link MATCHES "^zarnok_" AND TARGET ${link} AND NOT link STREQUAL "zarnok_warnings")
          list(APPEND deps ${link})
        endif()
      endforeach()
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
      list(JOIN deps " " deps)
      string(APPEND lines "${target} ${type} ${rel} ${deps}\n")
    endforeach()
  endwhile()
  file(WRITE ${file} "${lines}")
endfunction()
