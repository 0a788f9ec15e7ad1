# Fails if the build would not make the Windows program's resources again
# when a file that the resource script takes in changes.
#   cmake -DNINJA=path -DBUILD=dir -DRC=path -P check_resources.cmake
execute_process(COMMAND ${NINJA} -C ${BUILD} -t targets all OUTPUT_VARIABLE targets)
string(REGEX MATCH "[^\n]*\\.rc\\.res" object "${targets}")
if(NOT object)
  message(FATAL_ERROR "no compiled resource script among the build's targets")
endif()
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
