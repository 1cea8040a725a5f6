# One interface target with the language level, warnings and strict Qt defines; every target links it.
add_library(dossio_build_options INTERFACE)
add_library(Dossio::BuildOptions ALIAS dossio_build_options)
target_compile_features(dossio_build_options INTERFACE cxx_std_20)
target_compile_options(dossio_build_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(DOSSIO_WERROR)
  target_compile_options(dossio_build_options INTERFACE -Werror)
endif()
# In a unity build (CMAKE_UNITY_BUILD, as CI builds) GCC takes each source a batch includes for a
# header and warns that a test defined there derives from a fixture in an anonymous namespace,
# which is only so in that build.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(dossio_build_options INTERFACE -Wno-subobject-linkage)
endif()
target_compile_definitions(dossio_build_options INTERFACE
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_DISABLE_DEPRECATED_BEFORE=0x060400)
if(DOSSIO_SANITIZE)
  target_compile_options(dossio_build_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(dossio_build_options INTERFACE -fsanitize=address,undefined)
endif()

# What every test process runs with, and passes on to the processes it starts (document readers,
# the helper programs of tests/tools): leaks fail the test, except those of third-party libraries
# that tests/leak-suppressions.txt names.
set(DOSSIO_TEST_SANITIZER_ENVIRONMENT
  "ASAN_OPTIONS=detect_leaks=1"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/leak-suppressions.txt")

# Helper: a GoogleTest executable registered with CTest as one test. Each executable runs all of its
# cases in one process: starting a sanitized Qt process per case would cost more than the cases.
# A caller may set DOSSIO_GTEST_LAUNCHER to a command that runs the executable (e.g. under xvfb-run).
function(dossio_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} dossio_test_support GTest::gtest GTest::gmock Dossio::BuildOptions)
  add_test(NAME ${name} COMMAND ${DOSSIO_GTEST_LAUNCHER} $<TARGET_FILE:${name}> --gtest_brief=1)
  # CTest's limit only ends a program that is stuck: its waits end far sooner (tests/support/
  # TestTime.h), and on a machine that others keep busy the longest programs take twenty minutes.
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${DOSSIO_TEST_SANITIZER_ENVIRONMENT}" TIMEOUT 3600)
endfunction()
