# 64-bit Windows, whose tests run under wine, in a prefix of the build's own
# (never the user's ~/.wine), which the suite makes and stops itself.
set(MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

find_program(WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINE64 NAMES wine64 wine)
if(WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
      ${CMAKE_CURRENT_LIST_DIR}/wine-run ${WINE64})
endif()
