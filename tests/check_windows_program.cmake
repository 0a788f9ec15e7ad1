# The Windows program watched from outside, as a whole program under wine:
# builds this project's suite natively, beside the cross build, and runs its
# tests of that program: on faulty storage (faultfs) and under strace. The
# build folder is kept, so that later runs only rebuild what changed.
#   cmake -DSOURCE=dir -DBUILD=dir -DTOOL=exe -DWINE=path -P check_windows_program.cmake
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
execute_process(
  COMMAND ${BUILD}/tests/swf_version_patch_tests --gtest_filter=*WindowsProgram*
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the Windows program failed its tests under wine")
endif()
