# The Windows program watched from outside, as a whole program under wine:
# builds this project's suite natively, beside the cross build, and runs its
# tests of that program: on faulty storage (faultfs), through a socket that
# shows each write, and on a read-only file as a user it stops. The
# build folder is kept, so that later runs only rebuild what changed.
# WINE is wine's loader for the program, 64-bit or 32-bit.
#   cmake -DSOURCE=dir -DBUILD=dir -DTOOL=exe -DWINE=path -DEMULATOR=command
#         -P check_windows_program.cmake
find_program(NATIVE_COMPILER NAMES c++ g++ REQUIRED)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G Ninja
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${NATIVE_COMPILER}
          -DSWF_VERSION_PATCH_WINDOWS_TOOL=${TOOL} -DSWF_VERSION_PATCH_WINE=${WINE}
  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
if(result EQUAL 0)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target swf_version_patch_tests
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the native suite failed:\n${log}")
endif()
set(ENV{WINEDEBUG} -all)
# The suite runs wine in the emulator's prefix, of the emulator's kind.
foreach(word IN LISTS EMULATOR)
  if(word MATCHES "^(WINEPREFIX|WINEARCH)=(.*)$")
    set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
  endif()
endforeach()
# The suite runs wine itself: a first run of the program through the test
# runner's emulator makes the prefix and starts its services, as for every
# other test of this build.
execute_process(COMMAND ${EMULATOR} ${TOOL} OUTPUT_QUIET ERROR_QUIET)
# The read-only test, which makes a wine prefix of its own, last: a fault
# that the others catch ends the run sooner.
foreach(filter IN ITEMS "*WindowsProgram*-*WindowsProgramReadOnly*"
                        "*WindowsProgramReadOnly*")
  execute_process(
    COMMAND ${BUILD}/tests/swf_version_patch_tests --gtest_filter=${filter}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the Windows program failed its tests under wine")
  endif()
endforeach()
