# cmake/machines.txt, the table of the Linux machines a download is built
# for, read for CMake: a row's fields are split at each '|'.

set(MACHINE_COLUMNS PROCESSOR DEBIAN TRIPLE QEMU LOADER TOOLCHAIN LEVEL OLDEST BEYOND OLDER NAME OFFERED
                    BRANCHES PADS)

# The table's rows, each with its fields split by ';'; stops at a row that
# has not a field for each column, as a row written before a column was
# added would be.
function(machine_rows out)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/machines.txt lines REGEX "^[^#]")
  list(LENGTH MACHINE_COLUMNS columns)
  foreach(line IN LISTS lines)
    string(REPLACE "|" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL columns)
      message(FATAL_ERROR "cmake/machines.txt: a row has ${count} fields, not one for each of "
                          "its ${columns} columns: ${line}")
    endif()
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The row of the machine whose processor (uname -m) is `processor`, as
# MACHINE_<column> in the caller's scope; stops where the table has none.
function(read_machine processor)
  machine_rows(lines)
  foreach(line IN LISTS lines)
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 0 name)
    if(name STREQUAL processor)
      foreach(column IN LISTS MACHINE_COLUMNS)
        list(POP_FRONT fields value)
        set(MACHINE_${column} "${value}" PARENT_SCOPE)
      endforeach()
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "cmake/machines.txt has no row for the processor ${processor}: "
                      "a new machine needs one")
endfunction()

# The values of the column `column` (one of MACHINE_COLUMNS), row by row.
function(machine_column column out)
  list(FIND MACHINE_COLUMNS ${column} index)
  machine_rows(lines)
  set(values)
  foreach(line IN LISTS lines)
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields ${index} value)
    list(APPEND values "${value}")
  endforeach()
  set(${out} ${values} PARENT_SCOPE)
endfunction()
