# Fails unless the Windows program carries its manifest and version resource
# and was linked without a time stamp.
#   cmake -DTOOL=path -DOBJDUMP=path -P check_resources.cmake
file(READ ${TOOL} program HEX)

# Whether `text` is in the program, in bytes (UTF-8) or, with UTF16, as
# UTF-16 little-endian followed by its terminating null, as the version
# resource stores its texts.
function(expect text)
  cmake_parse_arguments(PARSE_ARGV 1 arg "UTF16" "" "")
  string(HEX "${text}" hex)
  if(arg_UTF16)
    string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
    string(APPEND hex "0000")
  endif()
  string(FIND "${program}" "${hex}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${TOOL} lacks \"${text}\"")
  endif()
endfunction()

# The manifest.
expect("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>")
expect("<ws2:longPathAware>true</ws2:longPathAware>")
expect("<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>")  # 7
expect("<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>")  # 8
expect("<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>")  # 8.1
expect("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>")  # 10, 11

# The version resource: each key, and its text.
foreach(text IN ITEMS VS_VERSION_INFO StringFileInfo
    FileVersion ProductVersion 20110919.2000
    FileDescription "Sets the declared version of an SWF movie to 9 in place"
    LegalCopyright OriginalFilename swf-version-patch.exe)
  expect("${text}" UTF16)
endforeach()
expect("Copyright (c) the swf-version-patch authors; MIT License" UTF16)  # a ';'

execute_process(COMMAND ${OBJDUMP} -p ${TOOL} OUTPUT_VARIABLE headers
                RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT headers MATCHES "Time/Date[ \t]+Thu Jan  1 00:00:00 1970")
  string(REGEX MATCH "Time/Date[^\n]*" stamp "${headers}")
  message(FATAL_ERROR "${TOOL} carries a link time stamp: ${stamp}")
endif()
