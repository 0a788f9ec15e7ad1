# Fails unless the Windows program declares what it must, read from the
# program's own resource directory: the manifest as resource 1 of the
# manifest type (the one Windows reads at start), running as the invoking
# user; the version resource's numbers the same as its text; and no link
# time stamp. Also fails if the build would not make the resources again
# when a file that the resource script takes in changes.
#   cmake -DTOOL=path -DOBJDUMP=path -DVERSION_H=path -DRC=path
#         [-DNINJA=path -DBUILD=dir] -P check_resources.cmake
execute_process(COMMAND ${OBJDUMP} -p ${TOOL} OUTPUT_VARIABLE headers
                RESULT_VARIABLE result)
execute_process(COMMAND ${OBJDUMP} -h ${TOOL} OUTPUT_VARIABLE sections)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${TOOL}")
endif()

# Where the resource section's bytes lie in the file.
string(REGEX MATCH "ImageBase[ \t]+([0-9a-fA-F]+)" found "${headers}")
set(image_base 0x${CMAKE_MATCH_1})
string(REGEX MATCH "\\.rsrc[ \t]+[0-9a-f]+[ \t]+([0-9a-f]+)[ \t]+[0-9a-f]+[ \t]+([0-9a-f]+)"
       found "${sections}")
if(NOT found)
  message(FATAL_ERROR "${TOOL} has no resource section")
endif()
math(EXPR rsrc_base "0x${CMAKE_MATCH_1} - ${image_base} - 0x${CMAKE_MATCH_2}")

# Sets `offset` and `size` to where resource `name` of type `type` lies in
# the file, or fails. objdump lists the resource directory as a tree: type,
# name, language, leaf.
function(find_resource type name)
  set(line "[^\n]*\n")
  string(REGEX MATCH
    "Entry: ID: 0x0*${type}, ${line}${line}[^\n]*Entry: ID: 0x0*([0-9a-f]+), ${line}${line}${line}[^\n]*Leaf: Addr: 0x([0-9a-f]+), Size: 0x([0-9a-f]+)"
    found "${headers}")
  if(NOT found OR NOT CMAKE_MATCH_1 STREQUAL "${name}")
    message(FATAL_ERROR "${TOOL} lacks resource ${name} of type ${type}:\n${headers}")
  endif()
  math(EXPR leaf "0x${CMAKE_MATCH_2} - ${rsrc_base}")
  math(EXPR length "0x${CMAKE_MATCH_3}")
  set(offset ${leaf} PARENT_SCOPE)
  set(size ${length} PARENT_SCOPE)
endfunction()

# The manifest: RT_MANIFEST (24, 0x18), resource 1.
find_resource(18 1)
file(READ ${TOOL} manifest OFFSET ${offset} LIMIT ${size})
foreach(text IN ITEMS
    "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"
    "<ws2:longPathAware>true</ws2:longPathAware>"
    "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"   # 7
    "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>"   # 8
    "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>"   # 8.1
    "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>")  # 10, 11
  string(FIND "${manifest}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the manifest lacks ${text}:\n${manifest}")
  endif()
endforeach()

# The version resource: RT_VERSION (16, 0x10), resource 1. After its header
# and the key VS_VERSION_INFO in UTF-16, padded to 40 bytes, the fixed part:
# a signature, its layout's version, then the file and product versions, each
# as two 32-bit words of two 16-bit numbers, high first.
find_resource(10 1)
file(READ ${TOOL} resource OFFSET ${offset} LIMIT ${size} HEX)
string(SUBSTRING "${resource}" 0 80 head)
string(HEX "VS_VERSION_INFO" key)
string(REGEX REPLACE "(..)" "\\100" key "${key}")
string(SUBSTRING "${head}" 12 60 stored_key)
string(SUBSTRING "${resource}" 80 8 signature)
if(NOT stored_key STREQUAL key OR NOT signature STREQUAL "bd04effe")
  message(FATAL_ERROR "the version resource is not laid out as Windows reads it: ${head}")
endif()
# A little-endian 16-bit number at byte `at` of the resource.
function(number at out)
  math(EXPR at "${at} * 2")
  string(SUBSTRING "${resource}" ${at} 2 low)
  math(EXPR at "${at} + 2")
  string(SUBSTRING "${resource}" ${at} 2 high)
  math(EXPR value "0x${high}${low}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()
# The version's text, YYYYMMDD.HHMM, is the four numbers year, month, day
# and time of day.
file(STRINGS ${VERSION_H} line REGEX "define SWF_VERSION_PATCH_VERSION \"")
string(REGEX MATCH "\"([0-9][0-9][0-9][0-9])([0-9][0-9])([0-9][0-9])\\.([0-9]+)\"" text "${line}")
if(NOT text)
  message(FATAL_ERROR "no version YYYYMMDD.HHMM in ${VERSION_H}")
endif()
set(expected)
foreach(part 1 2 3 4)
  math(EXPR value "${CMAKE_MATCH_${part}}")  # without leading zeros
  list(APPEND expected ${value})
endforeach()
foreach(which file product)
  if(which STREQUAL file)
    set(at 48)
  else()
    set(at 56)
  endif()
  set(numbers)
  foreach(shift 2 0 6 4)  # high word first, in each of the two words
    math(EXPR byte "${at} + ${shift}")
    number(${byte} value)
    list(APPEND numbers ${value})
  endforeach()
  if(NOT numbers STREQUAL expected)
    string(REPLACE ";" "." numbers "${numbers}")
    string(REPLACE ";" "." expected_text "${expected}")
    message(FATAL_ERROR "the ${which} version reads ${numbers}, its text ${text}: ${expected_text}")
  endif()
endforeach()
# Its texts, in UTF-16 with their terminating null, as the resource holds them.
foreach(text IN ITEMS StringFileInfo FileVersion ProductVersion 20110919.2000
    FileDescription "Sets the declared version of an SWF movie to 9 in place"
    LegalCopyright OriginalFilename swf-version-patch.exe
    "Copyright (c) the swf-version-patch authors; MIT License")  # a ';'
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
  string(FIND "${resource}" "${hex}0000" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the version resource lacks \"${text}\"")
  endif()
endforeach()

if(NOT headers MATCHES "Time/Date[ \t]+Thu Jan  1 00:00:00 1970")
  string(REGEX MATCH "Time/Date[^\n]*" stamp "${headers}")
  message(FATAL_ERROR "${TOOL} carries a link time stamp: ${stamp}")
endif()

# Every file the resource script takes in is an input of its build step.
if(NINJA)
  execute_process(COMMAND ${NINJA} -C ${BUILD} -t targets all OUTPUT_VARIABLE targets)
  string(REGEX MATCH "[^\n]*\\.rc\\.res" object "${targets}")
  execute_process(COMMAND ${NINJA} -C ${BUILD} -t query ${object} OUTPUT_VARIABLE query)
  execute_process(COMMAND ${NINJA} -C ${BUILD} -t deps ${object} OUTPUT_VARIABLE deps)
  file(STRINGS ${RC} taken REGEX "^(#include \"|[0-9]+ [0-9]+ \")")
  get_filename_component(folder ${RC} DIRECTORY)
  foreach(line IN LISTS taken)
    string(REGEX MATCH "\"([^\"]+)\"" found "${line}")
    string(FIND "${query}${deps}" "${folder}/${CMAKE_MATCH_1}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${object} is not made again when ${CMAKE_MATCH_1} changes:\n${query}${deps}")
    endif()
  endforeach()
endif()
