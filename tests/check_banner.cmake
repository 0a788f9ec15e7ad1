# Builds the tool with support addresses that hold '%' (a URL escape, a
# "%s", a "%d") and checks that the banner prints them as configured. The
# build folder is kept, so that later runs only rebuild what changed.
#   cmake -DSOURCE=dir -DBUILD=dir -DCOMPILER=path -DGENERATOR=name -P check_banner.cmake
set(url_1 "https://example.org/swf%20version%20patch?q=%s")
set(url_2 "https://example.org/issues/%d%%/%")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G ${GENERATOR}
          -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=${COMPILER}
          -DSWF_VERSION_PATCH_TESTS=OFF
          -DSWF_VERSION_PATCH_SUPPORT_URL_1=${url_1}
          -DSWF_VERSION_PATCH_SUPPORT_URL_2=${url_2}
  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
if(result EQUAL 0)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target swf-version-patch
    OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring or building with the addresses failed:\n${log}")
endif()
execute_process(COMMAND ${BUILD}/swf-version-patch
  OUTPUT_VARIABLE banner RESULT_VARIABLE status)
string(REGEX REPLACE "\n.*" "" program "${banner}")  # the usage line
set(expected "${program}
  version 20110919.2000
  Copyright (c) the swf-version-patch authors; MIT License
  support: ${url_1} or ${url_2}
")
if(NOT status EQUAL 255 OR NOT banner STREQUAL expected
   OR NOT program STREQUAL "usage: ${BUILD}/swf-version-patch source.swf")
  message(FATAL_ERROR "status ${status}, banner:\n${banner}\ninstead of:\n${expected}")
endif()
