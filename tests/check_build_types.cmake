# Every build a user or a distribution makes of the tool carries the same
# hardening: the tool alone built with g++ as each standard build type
# (and with none, which is Release); as a Debian package build configures
# it (build type None, dpkg-buildflags' flags, CPPFLAGS with CXXFLAGS as
# debhelper passes them); with clang++ told to add none of the hardening
# that Debian's compilers add by themselves (PIE, --as-needed, the stack
# protector), so that the tool's own flags must ask for each; linked
# statically, as the Linux download is; and for each ARM machine that
# ships. Each must pass tool_is_hardened and
# tool_needs_only_system_libraries.
#   cmake -DSOURCE=dir -DBUILD=dir -DGENERATOR=name -DPYTHON=interpreter
#         -P check_build_types.cmake
find_program(CLANG clang++)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT CLANG OR NOT DPKG_BUILDFLAGS)
  message(FATAL_ERROR "needs clang++ and dpkg-buildflags (packages clang, dpkg-dev)")
endif()
foreach(flag CXXFLAGS CPPFLAGS LDFLAGS)
  execute_process(COMMAND ${DPKG_BUILDFLAGS} --get ${flag} OUTPUT_VARIABLE debian_${flag}
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endforeach()
# And one for each machine of cmake/machines.txt that is built for across,
# named as Debian names it.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/machines.cmake)
machine_column(DEBIAN machines)
machine_column(TOOLCHAIN toolchains)
machine_column(TRIPLE triples)
# The clang and cross builds first: they show the most faults of the flags
# (one a compiler adds by itself, or another machine's), and the check stops
# at the first build that fails.
set(builds clang)
foreach(machine toolchain triple IN ZIP_LISTS machines toolchains triples)
  if(NOT toolchain STREQUAL "-")
    list(APPEND builds ${machine})
    set(toolchain_${machine} ${toolchain})
    set(triple_${machine} ${triple})
  endif()
endforeach()
list(APPEND builds none Debug Release RelWithDebInfo MinSizeRel debian static)
# What a compiler that hardens nothing by itself would do; the tool's own
# flags come after these, and must undo each.
set(unhardened_compile "-fno-PIE -fno-stack-protector -fcf-protection=none")
set(unhardened_link "-no-pie -Wl,--no-as-needed -Wl,-z,lazy -Wl,-z,norelro")
foreach(build IN LISTS builds)
  set(tree ${BUILD}/${build})
  set(options -DCMAKE_CXX_COMPILER=g++)
  set(environment)
  if(build STREQUAL "debian")
    list(APPEND options -DCMAKE_BUILD_TYPE=None)
    set(environment "CXXFLAGS=${debian_CXXFLAGS} ${debian_CPPFLAGS}" "LDFLAGS=${debian_LDFLAGS}")
  elseif(build STREQUAL "clang")
    set(options -DCMAKE_CXX_COMPILER=${CLANG} -DCMAKE_BUILD_TYPE=Release)
    set(environment "CXXFLAGS=${unhardened_compile}" "LDFLAGS=${unhardened_link}")
  elseif(build STREQUAL "static")
    list(APPEND options -DCMAKE_BUILD_TYPE=Release -DSWF_VERSION_PATCH_STATIC=ON)
  elseif(DEFINED toolchain_${build})
    set(options -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/${toolchain_${build}} -DCMAKE_BUILD_TYPE=Release)
  elseif(NOT build STREQUAL "none")
    list(APPEND options -DCMAKE_BUILD_TYPE=${build})
  endif()
  # The interpreter the suite found, which a native build would look for
  # again (a cross build has no use for it).
  if(NOT DEFINED toolchain_${build})
    list(APPEND options -DPython3_EXECUTABLE=${PYTHON})
  endif()
  file(REMOVE_RECURSE ${tree})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=CXXFLAGS --unset=LDFLAGS ${environment}
            ${CMAKE_COMMAND} -S ${SOURCE} -B ${tree} -G ${GENERATOR} ${options}
            -DSWF_VERSION_PATCH_TESTS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    COMMAND_ECHO STDOUT OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
  if(NOT failed)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree} --target swf-version-patch
      OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR "the ${build} build fails:\n${output}")
  endif()
  # A cross build is a program of its row's machine, which that machine's
  # objdump names (elf64-littleaarch64), where a host's program is only
  # an ELF file to it.
  if(DEFINED triple_${build})
    find_program(objdump_${build} ${triple_${build}}-objdump REQUIRED)
    execute_process(COMMAND ${objdump_${build}} -f ${tree}/swf-version-patch
      OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
    if(failed OR NOT output MATCHES "file format elf(32|64)-(little|big)[a-z]")
      message(FATAL_ERROR "the ${build} build is no program of its machine:\n${output}")
    endif()
  endif()
  execute_process(
    COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${tree} --output-on-failure
            -R "^(tool_is_hardened|tool_needs_only_system_libraries)$"
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
  if(failed OR NOT output MATCHES "100% tests passed, 0 tests failed out of 2")
    message(FATAL_ERROR "the ${build} build is not the hardened tool:\n${output}")
  endif()
  message(STATUS "the ${build} build is hardened")
endforeach()
# A configure with no build type is the Release build, to the byte: what
# `cmake -B build` and `cmake --install` give a user is the optimised
# program that the Release build tests, without debug information or the
# build's paths in it.
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                ${BUILD}/none/swf-version-patch ${BUILD}/Release/swf-version-patch
                RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "the build with no build type is not the Release build")
endif()
