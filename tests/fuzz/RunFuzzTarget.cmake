# Runs one fuzz target as a test: cmake -DTARGET=<program> -P RunFuzzTarget.cmake [-- <arguments>].
# It fails when the target fails (a crash, a leak, an input over its limits) and when it made no
# run at all; otherwise it prints the target's own "Done N runs in S second(s)" line, named by the
# target, and the rest of libFuzzer's output only on failure.
if(NOT TARGET)
  message(FATAL_ERROR "RunFuzzTarget: give the target's program as -DTARGET=...")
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

execute_process(COMMAND "${TARGET}" ${arguments} RESULT_VARIABLE result OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
string(REGEX MATCH "Done ([0-9]+) runs in [0-9]+ second\\(s\\)" done "${output}")
set(failure)
if(NOT result EQUAL 0)
  set(failure "failed (${result})")
elseif(NOT done)
  set(failure "made no run (no \"Done N runs\" line)")
elseif(CMAKE_MATCH_1 EQUAL 0)
  set(failure "${done}: it made no run")
endif()
if(failure)
  # libFuzzer's report as it wrote it (an error message would reflow its stack traces).
  message("${output}")
  message(FATAL_ERROR "${name}: ${failure}")
endif()
message("${name}: ${done}")
