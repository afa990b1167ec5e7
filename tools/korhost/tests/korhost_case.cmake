# One korhost run as a user makes it, checked from the outside:
#
#   cmake -DKORHOST=... -DMODULES=... -DOUT=FILE -DEXIT=N
#         [-DSTDERR=REGEX] [-DSTDOUT=REGEX] [-DSTDOUT_NOT=REGEX] [-DEXPECT=FILE]
#         [-DINPUT=FILE] -P korhost_case.cmake -- ARG ...
#
# runs `korhost --modules MODULES ARG ...` (standard input from INPUT) and
# checks its exit status, that standard error matches STDERR, that standard
# output matches STDOUT, not STDOUT_NOT, and is byte for byte EXPECT, and
# that nothing crashed on the way: no signal, no sanitizer report, no
# uncaught exception.
set(args)
set(take OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(take)
    list(APPEND args "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(take ON)
  endif()
endforeach()

set(input)
if(DEFINED INPUT)
  set(input INPUT_FILE ${INPUT})
endif()
execute_process(COMMAND ${KORHOST} --modules ${MODULES} ${args}
                ${input} OUTPUT_FILE ${OUT} ERROR_VARIABLE err RESULT_VARIABLE rc)
file(READ ${OUT} out)

set(faults)
if(NOT rc STREQUAL "${EXIT}")
  list(APPEND faults "exit status ${rc}, not ${EXIT}")
endif()
if(err MATCHES "Sanitizer|runtime error:|terminate called|Segmentation fault|Aborted")
  list(APPEND faults "a crash or a sanitizer report")
endif()
if(DEFINED STDERR AND NOT err MATCHES "${STDERR}")
  list(APPEND faults "standard error does not match \"${STDERR}\"")
endif()
if(DEFINED STDOUT AND NOT out MATCHES "${STDOUT}")
  list(APPEND faults "standard output does not match \"${STDOUT}\"")
endif()
if(DEFINED STDOUT_NOT AND out MATCHES "${STDOUT_NOT}")
  list(APPEND faults "standard output matches \"${STDOUT_NOT}\"")
endif()
if(DEFINED EXPECT)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${EXPECT} RESULT_VARIABLE differ)
  if(differ)
    list(APPEND faults "standard output (${OUT}) is not the bytes of ${EXPECT}")
  endif()
endif()

if(faults)
  list(JOIN faults "\n  " why)
  message(FATAL_ERROR "korhost ${args}\n  ${why}\n--- standard output:\n${out}\n--- standard error:\n${err}")
endif()
