# The hardening Debian builds its own packages with (dpkg-buildflags with
# hardening=+all; the compiler already makes position-independent programs):
# a stack protector, glibc's checked string and memory functions, and a
# read-only relocation table bound at start-up. The checked functions need the
# optimiser, so debug builds (and the sanitizer builds, which are debug builds)
# go without them; the fuzz build has its own instrumentation.
if(NOT ZARNOK_FUZZ)
  add_compile_options(-fstack-protector-strong)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
