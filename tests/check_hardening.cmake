# Fails unless the Linux tool carries the distribution's hardening, as
# Debian's hardening-check sees it.
#   cmake -DTOOL=path -DHARDENING_CHECK=path -DNM=path -DOBJDUMP=path
#         -DREADELF=path -DOBJECTS=the tool's objects and libraries
#         -DPROCESSOR=aarch64 [-DSTATIC=ON] [-DCOMPILER=Clang]
#         [-DBUILD_TYPE=Debug] -P check_hardening.cmake
# A Debug build drops fortification alone: it needs the optimiser, which
# such a build leaves out (glibc then only warns).
# Control-flow protection is compiled in, but Debian 12's C start files carry
# no CET marks, so the linker rightly leaves the program unmarked: that line
# cannot say yes for any program built there, and is not asked for. In a
# static program hardening-check sees no dynamic symbols, so the stack
# protector and fortified functions are looked for in its symbol table.
# clang cannot fortify glibc's printf family (it has no
# __builtin_va_arg_pack) and proves the tool's other calls in bounds, so a
# clang build has no fortified call to show. On 64-bit ARM the start files
# lack the branch protection marks too: there, as on x86-64, the tool's own
# objects and code are read for it (at the end).
# Stack clash protection hardening-check reports as unknown: the probes it
# looks for are made only for stack frames larger than a page, which the
# tool has none of. The armhf static program is no PIE (see CMakeLists.txt).

# The functions defined in the tool's own objects: of symbol kinds `kinds`
# ("Tt" for all, "T" for the global ones).
function(own_functions kinds out)
  set(names)
  foreach(object IN LISTS OBJECTS)
    execute_process(COMMAND ${NM} --defined-only ${object} OUTPUT_VARIABLE symbols)
    string(REGEX MATCHALL "[0-9a-f]+ [${kinds}] [^\n]+" found "${symbols}")
    foreach(line IN LISTS found)
      string(REGEX REPLACE "^[0-9a-f]+ [${kinds}] " "" name "${line}")
      list(APPEND names ${name})
    endforeach()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

set(skips --nocfprotection)
if(COMPILER STREQUAL "Clang" OR BUILD_TYPE STREQUAL "Debug")
  list(APPEND skips --nofortify)
endif()
if(STATIC)
  list(APPEND skips --nostackprotector --nofortify)
endif()
# Debian 12's armhf C library cannot make a static PIE (no rcrt1.o); a
# static program that is not one has no dynamic section to mark its
# binding in, and no loader that could bind lazily.
if(STATIC AND PROCESSOR STREQUAL "armv7l")
  list(APPEND skips --nopie --nobindnow)
endif()
execute_process(COMMAND ${HARDENING_CHECK} ${skips} ${TOOL}
  OUTPUT_VARIABLE report RESULT_VARIABLE result)
message(STATUS "${report}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TOOL} is not hardened")
endif()
if(STATIC)
  execute_process(COMMAND ${NM} ${TOOL} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT symbols MATCHES " T __stack_chk_fail\n"
     OR NOT symbols MATCHES " T __[a-z]+_chk\n")
    message(FATAL_ERROR "${TOOL} lacks the stack protector or fortified calls")
  endif()
endif()

# hardening-check only asks whether the stack protector is linked in, which
# one function is enough for. On x86-64 the tool's own code is looked at:
# every function of it that takes the address of something on its stack (a
# buffer, a struct it hands on) must check a canary from %fs:0x28, as
# -fstack-protector-strong makes it; plain -fstack-protector guards only
# character arrays. Not in a Debug build: unoptimised code takes the
# address of a stack slot for plain arithmetic too, which needs no guard.
if(PROCESSOR STREQUAL "x86_64" AND NOT BUILD_TYPE STREQUAL "Debug")
  own_functions(Tt functions)
  list(LENGTH functions count)
  if(count LESS 5)
    message(FATAL_ERROR "found only ${count} functions of the tool's own in ${OBJECTS}")
  endif()
  # GNU's objdump, whatever the compiler: LLVM's writes another syntax.
  find_program(GNU_OBJDUMP objdump REQUIRED)
  set(guarded 0)
  foreach(name IN LISTS functions)
    execute_process(COMMAND ${GNU_OBJDUMP} -d --no-show-raw-insn --disassemble=${name} ${TOOL}
      OUTPUT_VARIABLE code RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${GNU_OBJDUMP} cannot read ${TOOL}")
    endif()
    # (Not the frame pointer, "mov %rsp,%rbp", which an unoptimised
    # build sets up in every function.)
    if(code MATCHES "lea +(-?0x[0-9a-f]+)?\\(%r[sb]p\\)|mov +%rsp,%r([a-d]x|[sd]i|[0-9]+)")
      if(NOT code MATCHES "%fs:0x28")
        message(FATAL_ERROR "${name} takes a stack address and checks no canary:\n${code}")
      endif()
      math(EXPR guarded "${guarded} + 1")
    endif()
  endforeach()
  if(guarded LESS 3)
    message(FATAL_ERROR "only ${guarded} functions with a stack canary found")
  endif()
  message(STATUS "${guarded} functions that take stack addresses check a canary")
endif()

# Control-flow protection, read from what the compiler put in, since the
# linker leaves the program itself unmarked (above): each of the tool's
# objects is marked for it, and every function of its own that another can
# reach through a pointer (a global one) starts at a landing pad. The
# machine's row names both (endbr64 on x86-64, from -fcf-protection; bti c,
# or paciasp, which is one too, on arm64, from
# -mbranch-protection=standard, as pac-ret alone marks no BTI); a row that
# names neither is of a machine without such protection, whose objects the
# compiler then marks for none: a row that leaves out what the compiler
# does fails.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/machines.cmake)
read_machine(${PROCESSOR})
if(MACHINE_BRANCHES STREQUAL "-")
  foreach(object IN LISTS OBJECTS)
    execute_process(COMMAND ${READELF} -n ${object} OUTPUT_VARIABLE notes RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR notes MATCHES "feature: [^\n]+")
      message(FATAL_ERROR "${object} carries control-flow protection (${CMAKE_MATCH_0}) that "
                          "cmake/machines.txt's row of ${PROCESSOR} does not name")
    endif()
  endforeach()
else()
  set(feature "${MACHINE_BRANCHES}")
  string(REPLACE "," "|" pad "${MACHINE_PADS}")
  string(REPLACE " " "[ \t]+" pad "${pad}")
  # GNU's objdump of the machine, whatever the compiler: LLVM's writes
  # another syntax.
  find_program(disassembler ${MACHINE_TRIPLE}-objdump REQUIRED)
  foreach(object IN LISTS OBJECTS)
    execute_process(COMMAND ${READELF} -n ${object} OUTPUT_VARIABLE notes RESULT_VARIABLE result)
    string(REGEX MATCHALL "File: [^\n]+" members "${notes}")
    string(REGEX MATCHALL "${feature}" marked "${notes}")
    list(LENGTH marked marked)
    list(LENGTH members count)
    if(count EQUAL 0)
      set(count 1)  # an object, not an archive
    endif()
    if(NOT result EQUAL 0 OR marked LESS count)
      message(FATAL_ERROR "${object} is not marked \"${feature}\":\n${notes}")
    endif()
  endforeach()
  own_functions(T globals)
  list(LENGTH globals count)
  if(count LESS 5)
    message(FATAL_ERROR "found only ${count} global functions of the tool's own")
  endif()
  foreach(name IN LISTS globals)
    execute_process(COMMAND ${disassembler} -d --no-show-raw-insn --disassemble=${name} ${TOOL}
      OUTPUT_VARIABLE code RESULT_VARIABLE result)
    string(REGEX MATCH "<${name}>:\n[^\n]*:[ \t]+([^\n]*)" entry "${code}")
    if(NOT result EQUAL 0 OR NOT entry)
      message(FATAL_ERROR "${disassembler} shows no ${name} in ${TOOL}")
    endif()
    if(NOT CMAKE_MATCH_1 MATCHES "^(${pad})")
      message(FATAL_ERROR "${name} starts with \"${CMAKE_MATCH_1}\", no landing pad (${pad})")
    endif()
  endforeach()
  message(STATUS "${count} global functions start at a landing pad")
endif()
