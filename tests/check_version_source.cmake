# The version has one source, src/version.h: in a copy of the tree whose
# version.h says another version, the program's banner, the .deb's control
# field and its changelog all say that one, with nothing else changed. A
# version written anywhere as a literal stays equal today and goes stale at
# the next change.
#   cmake -DSOURCE=dir -DBUILD=dir -DGENERATOR=name -P check_version_source.cmake
set(version 20991231.2359)
set(tree ${BUILD}/tree)
file(REMOVE_RECURSE ${BUILD})
file(COPY ${SOURCE}/ DESTINATION ${tree}
     PATTERN .git EXCLUDE PATTERN build EXCLUDE PATTERN dist EXCLUDE)
file(READ ${tree}/src/version.h header)
string(REGEX REPLACE "(#define SWF_VERSION_PATCH_VERSION )\"[0-9.]+\"" "\\1\"${version}\""
       changed "${header}")
if(changed STREQUAL header)
  message(FATAL_ERROR "src/version.h holds no version to change")
endif()
file(WRITE ${tree}/src/version.h "${changed}")
file(MAKE_DIRECTORY ${BUILD}/build)
foreach(step
    "${CMAKE_COMMAND};-S;${tree};-B;${BUILD}/build;-G;${GENERATOR};-DCMAKE_BUILD_TYPE=Release;-DSWF_VERSION_PATCH_TESTS=OFF"
    "${CMAKE_COMMAND};--build;${BUILD}/build"
    "cpack;-G;DEB;-B;${BUILD}/packages;--config;${BUILD}/build/CPackConfig.cmake")
  execute_process(COMMAND ${step} WORKING_DIRECTORY ${BUILD}/build
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${step} fails:\n${output}")
  endif()
endforeach()
file(GLOB deb ${BUILD}/packages/*.deb)
execute_process(COMMAND dpkg-deb --field ${deb} Version OUTPUT_VARIABLE control
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND sh -c "dpkg-deb --fsys-tarfile \"$0\" | tar -xOf - ./usr/share/doc/swf-version-patch/changelog.gz | gzip -dc | head -n 1" ${deb}
                OUTPUT_VARIABLE changelog OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${BUILD}/build/swf-version-patch OUTPUT_VARIABLE banner)
foreach(said "control field Version: ${control}" "changelog: ${changelog}" "banner: ${banner}")
  string(FIND "${said}" "${version}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "version.h says ${version}, but the ${said}")
  endif()
endforeach()
message(STATUS "the .deb and the banner say ${version}, as version.h does")
