# Fails if the build would not make a generated file again when one of its
# inputs changes: each OUTPUT=INPUT pair of PAIRS, as ninja's graph says.
# The output build.ninja stands for configuring again (configured files,
# and what configuring reads).
#   cmake -DNINJA=path -DBUILD=dir "-DPAIRS=out=in;..." -P check_generated.cmake
if(NOT PAIRS)
  message(FATAL_ERROR "no OUTPUT=INPUT pair to check")
endif()
foreach(pair IN LISTS PAIRS)
  string(REGEX MATCH "^([^=]+)=(.+)$" matched "${pair}")
  if(NOT matched)
    message(FATAL_ERROR "not OUTPUT=INPUT: ${pair}")
  endif()
  set(output ${CMAKE_MATCH_1})
  set(input ${CMAKE_MATCH_2})
  execute_process(COMMAND ${NINJA} -C ${BUILD} -t query ${output}
                  OUTPUT_VARIABLE query RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the build makes no ${output}:\n${query}")
  endif()
  # The inputs are listed before the outputs, one a line.
  string(FIND "${query}" "  outputs:" end)
  string(SUBSTRING "${query}" 0 ${end} inputs)
  string(REGEX MATCH "\n *[|]* *${input}\n" found "${inputs}\n")
  if(NOT found)
    message(FATAL_ERROR "${output} is not made again when ${input} changes:\n${inputs}")
  endif()
endforeach()
