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
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${output}\n${name}: failed (${result})")
elseif(NOT done)
  message(FATAL_ERROR "${output}\n${name}: libFuzzer reported no runs")
elseif(CMAKE_MATCH_1 EQUAL 0)
  message(FATAL_ERROR "${output}\n${name}: ${done}: the target made no run")
endif()
message("${name}: ${done}")
