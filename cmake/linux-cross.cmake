# Cross build for Linux on another machine (CMAKE_SYSTEM_PROCESSOR, set by
# the file that includes this one), with Debian's cross toolchain for it,
# whose programs run here under qemu-user: both as cmake/machines.txt names
# them.
include(${CMAKE_CURRENT_LIST_DIR}/machines.cmake)
read_machine(${CMAKE_SYSTEM_PROCESSOR})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${MACHINE_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MACHINE_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${MACHINE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QEMU_USER qemu-${MACHINE_QEMU})
if(QEMU_USER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_USER})
endif()
