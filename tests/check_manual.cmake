# Fails when groff has anything to say about the manual page, printed as
# for PostScript and as man shows it in a terminal of 80 columns (a line
# of 78), where a table too wide for it comes out broken.
#   cmake -DGROFF=path -DPAGE=path -P check_manual.cmake
foreach(device IN ITEMS "" "-Tutf8;-rLL=78n")
  execute_process(COMMAND ${GROFF} -t -man -ww -z ${device} ${PAGE}
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    list(JOIN device " " options)
    message(FATAL_ERROR "groff -t -man -ww -z ${options} ${PAGE}:\n${output}")
  endif()
endforeach()
