# Fails unless every test program the build is to register ran under CTest:
#   cmake -DPROGRAMS=<file, one name a line> -DRESULTS=<the file of ctest --output-junit> \
#     -P CheckTestProgramsRan.cmake
# tests/CMakeLists.txt writes the list (build/test/test-programs.txt) from its one list of programs,
# whatever the build then registers. A program the build dropped (a missing target, a folder without
# sources), one CTest could not start, skipped or was told not to run, is named here, so that nine
# programs passing cannot pass for ten. Whether a program's cases passed is CTest's own verdict.
foreach(variable PROGRAMS RESULTS)
  if(NOT ${variable})
    message(FATAL_ERROR "CheckTestProgramsRan: give -D${variable}=...")
  endif()
  if(NOT EXISTS "${${variable}}")
    message(FATAL_ERROR "CheckTestProgramsRan: ${${variable}} does not exist")
  endif()
endforeach()

file(STRINGS "${PROGRAMS}" programs)
if(NOT programs)
  message(FATAL_ERROR "CheckTestProgramsRan: ${PROGRAMS} names no program")
endif()
file(READ "${RESULTS}" results)

set(missing)
foreach(program IN LISTS programs)
  # CTest's JUnit file gives each test one <testcase name="..." ... status="...">: "run" or "fail"
  # when it ran, "notrun" when it could not start or was skipped, "disabled" when told not to run.
  string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" pattern "${program}")
  string(REGEX MATCH "<testcase name=\"${pattern}\"[^>]* status=\"([a-z]+)\"" testcase "${results}")
  set(status "${CMAKE_MATCH_1}")
  if(NOT testcase)
    list(APPEND missing "${program} (not registered by the build)")
  elseif(NOT status STREQUAL "run" AND NOT status STREQUAL "fail")
    list(APPEND missing "${program} (${status})")
  endif()
endforeach()

if(missing)
  list(JOIN missing "\n  " lines)
  message(FATAL_ERROR "Test programs that did not run:\n  ${lines}")
endif()
list(LENGTH programs count)
message("All ${count} test programs ran.")
