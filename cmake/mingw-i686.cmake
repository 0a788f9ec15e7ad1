# 32-bit Windows, whose tests run under wine's i386 loader, carried by
# qemu-user on hosts that run no 32-bit code (see tools/setup-wine32), in a
# 32-bit prefix of the build's own, as for 64 bits.
set(MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

find_program(WINE32 NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(WINE32)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEDEBUG=-all WINEARCH=win32 WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
      ${CMAKE_CURRENT_LIST_DIR}/wine-run ${WINE32})
endif()
