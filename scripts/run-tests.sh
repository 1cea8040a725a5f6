#!/usr/bin/env bash
# Checks the source format; builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors, and runs every test under CTest (leaks fail them too; with CI=true, as .ci/run
# sets it, so does a skipped test); runs clang-tidy's checks; then builds the libFuzzer targets with
# clang and runs each for its set number of runs (a crash, a leak or fewer runs fails; each prints
# how many runs it made). CTest fails when it finds no tests, and CI when a test program of
# tests/CMakeLists.txt's list did not run. Prints how long each step took.
#
# Both builds are unity builds (each target's sources compiled together, eight to a file), which
# halves the time of a build from scratch; clang-tidy checks every source on its own, with the
# compile commands of a folder configured without it.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
times=()
step_start=$SECONDS
step_done() {
  times+=("$1 $((SECONDS - step_start)) s")
  step_start=$SECONDS
}

scripts/install-deps.sh
step_done packages

# The sources keep the pinned format (scripts/check-format.sh --fix rewrites them).
scripts/check-format.sh || { echo "format check: run scripts/check-format.sh --fix" >&2; status=1; }
step_done format

jobs=$(nproc)
sanitized=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DDOSSIO_SANITIZE=ON -DDOSSIO_WERROR=ON)
cmake -S . -B build/test "${sanitized[@]}" -DCMAKE_UNITY_BUILD=ON
cmake --build build/test -j "$jobs"
step_done build

# --no-tests=error: a build that registered no tests fails rather than passing on nothing. Then
# every test program of tests/CMakeLists.txt's list must have run: one the build dropped, or CTest
# skipped, fails too (cmake/CheckTestProgramsRan.cmake).
rm -f build/test/test-results.xml
(cd build/test && ctest --output-on-failure --no-tests=error -j "$jobs" --output-junit test-results.xml) ||
  status=$?
cmake -DPROGRAMS=build/test/test-programs.txt -DRESULTS=build/test/test-results.xml \
  -P cmake/CheckTestProgramsRan.cmake || status=1
step_done tests

# The desktop install: a staged install holds the program, a valid desktop entry, the icon and the
# bundled resources.
stage=build/test/install-check
rm -rf "$stage"
if DESTDIR="$PWD/$stage" cmake --install build/test --prefix /usr >/dev/null; then
  for f in usr/bin/dossio usr/bin/dossio-document-reader usr/share/applications/com.tyndrel.Dossio.desktop \
           usr/share/icons/hicolor/scalable/apps/com.tyndrel.Dossio.svg \
           usr/share/dossio/ExtractionFieldPrompts.json; do
    if [[ ! -f "$stage/$f" ]]; then
      echo "install check: $f is missing" >&2
      status=1
    fi
  done
  desktop-file-validate "$stage/usr/share/applications/com.tyndrel.Dossio.desktop" || status=1
else
  echo "install check: cmake --install failed" >&2
  status=1
fi
step_done install

# The checks of .clang-tidy over the program's sources (scripts/run-tidy.sh says which), each file
# with its own compile command: those of the same build, configured without the unity build.
cmake -S . -B build/tidy "${sanitized[@]}" >/dev/null
scripts/run-tidy.sh build/tidy || status=1
step_done tidy

if [[ -n "$(ls tests/fuzz/fuzz_*.cpp 2>/dev/null)" ]]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
    -DDOSSIO_FUZZ=ON -DDOSSIO_SANITIZE=ON -DDOSSIO_BUILD_TESTS=OFF -DDOSSIO_BUILD_BENCH=OFF
  cmake --build build/fuzz -j "$jobs"
  (cd build/fuzz && ctest --output-on-failure --no-tests=error -j "$jobs") || status=$?
  # CTest shows the output of failed tests only; each passing target's line of how many runs it
  # made is in CTest's log.
  grep -h -E '^fuzz_[a-z_]+: Done [0-9]+ runs' build/fuzz/Testing/Temporary/LastTest.log || true
  step_done fuzz
fi

printf -v summary '%s, ' "${times[@]}"
echo "run-tests: ${summary%, }; $SECONDS s in all, on $jobs cores"
exit "$status"
