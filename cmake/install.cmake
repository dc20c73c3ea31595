# What `cmake --install` lays out, for the .deb (prefix /usr) and the
# self-contained archive (prefix: the folder that holds the launcher):
#
#   bin/zarnok                      the game
#   bin/zarnok-server               the game server
#   share/zarnok/                   the assets, found from bin/ whatever the working directory
#   share/applications/zarnok.desktop
#   share/icons/hicolor/256x256/apps/zarnok.png
#
# The only place that names the installed programs: tools/package builds both
# packages from this layout.
include(GNUInstallDirs)

install(TARGETS zarnok zarnok-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zarnok
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zarnok.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/assets/tank/assault/body_dark.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME zarnok.png)

# The version the packages carry: the running game's own version text, read
# from the one place that states it.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/debug_ui/connection_window.h ZARNOK_GAME_VERSION
     REGEX "current_game_version = \"[^\"]*\"")
string(REGEX REPLACE ".*current_game_version = \"([^\"]*)\".*" "\\1" ZARNOK_GAME_VERSION "${ZARNOK_GAME_VERSION}")
if(NOT ZARNOK_GAME_VERSION MATCHES "^[A-Za-z0-9._-]+$")
  message(FATAL_ERROR "cannot read current_game_version from src/debug_ui/connection_window.h")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/packaging/version "${ZARNOK_GAME_VERSION}\n")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/src/debug_ui/connection_window.h)
