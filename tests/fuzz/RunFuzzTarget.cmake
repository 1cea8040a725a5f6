# Runs one fuzz target as a test: cmake -DTARGET=<program> -DRUNS=<count> -P RunFuzzTarget.cmake
# [-- <arguments>]. The target makes RUNS runs (-runs). The test fails when the target fails (a
# crash, a leak, an input over its limits) and when it made fewer runs than that; otherwise it prints
# the target's own "Done N runs in S second(s)" line, named by the target, and the rest of
# libFuzzer's output only on failure.
foreach(variable TARGET RUNS)
  if(NOT ${variable})
    message(FATAL_ERROR "RunFuzzTarget: give -D${variable}=...")
  endif()
endforeach()
if(NOT RUNS MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "RunFuzzTarget: RUNS is a count of runs, not \"${RUNS}\"")
endif()
get_filename_component(name "${TARGET}" NAME)

# The arguments after "--" go to the target.
set(arguments)
set(after_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_separator)
    list(APPEND arguments "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_separator TRUE)
  endif()
endforeach()

execute_process(COMMAND "${TARGET}" -runs=${RUNS} ${arguments} RESULT_VARIABLE result
  OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX MATCH "Done ([0-9]+) runs in [0-9]+ second\\(s\\)" done "${output}")
set(made "${CMAKE_MATCH_1}")
set(failure)
if(NOT result EQUAL 0)
  set(failure "failed (${result})")
elseif(NOT done)
  set(failure "made no run (no \"Done N runs\" line)")
elseif(made LESS RUNS)
  set(failure "${done}: fewer than the ${RUNS} it is to make")
endif()
if(failure)
  # libFuzzer's report as it wrote it (an error message would reflow its stack traces).
  message("${output}")
  message(FATAL_ERROR "${name}: ${failure}")
endif()
message("${name}: ${done}")
