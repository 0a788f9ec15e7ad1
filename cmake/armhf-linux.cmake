# 32-bit ARM Linux with hardware floating point (Debian's armhf: a Raspberry
# Pi 2 to 5 on the 32-bit Raspberry Pi OS, older ARM boards), with Debian's
# cross toolchain (g++-arm-linux-gnueabihf). Its tests run under qemu-arm,
# registered for armhf programs by tools/setup-qemu, which also installs the
# armhf C and C++ runtimes they load (libc6:armhf and libstdc++6:armhf).
set(CMAKE_SYSTEM_PROCESSOR armv7l)  # what uname -m says on such a machine
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
