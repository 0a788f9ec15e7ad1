# 32-bit ARM Linux with hardware floating point (Debian's armhf: a Raspberry
# Pi on the 32-bit Raspberry Pi OS, older ARM boards), with Debian's cross
# toolchain (g++-arm-linux-gnueabihf). Its tests run under qemu-arm,
# registered for armhf programs by tools/setup-qemu, which also installs the
# armhf C and C++ runtimes they load (libc6:armhf and libstdc++6:armhf).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)  # what uname -m says on such a machine
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QEMU_ARM qemu-arm)
if(QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_ARM})
endif()
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")  # notes of an ABI change in GCC 7.1, which concerns no code built here
