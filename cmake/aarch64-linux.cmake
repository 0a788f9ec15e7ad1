# 64-bit ARM Linux (a Raspberry Pi 4 or 5, ARM servers and laptops), with
# Debian's cross toolchain (g++-aarch64-linux-gnu). Its tests run under
# qemu-aarch64, registered for arm64 programs by tools/setup-qemu, which also
# installs the arm64 C and C++ runtimes they load (libc6:arm64 and
# libstdc++6:arm64, beside the host's own).
set(CMAKE_SYSTEM_PROCESSOR aarch64)  # what uname -m says on such a machine
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
