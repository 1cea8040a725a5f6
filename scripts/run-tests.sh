#!/usr/bin/env bash
# Checks the source format; builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors, and runs every test under CTest (leaks fail them too); runs clang-tidy's checks;
# then builds the libFuzzer targets with clang and runs each briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

status=0
# The sources keep the pinned format (scripts/check-format.sh --fix rewrites them).
scripts/check-format.sh || { echo "format check: run scripts/check-format.sh --fix" >&2; status=1; }

jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDOSSIO_SANITIZE=ON -DDOSSIO_WERROR=ON
cmake --build build/test -j "$jobs"

(cd build/test && ctest --output-on-failure -j "$jobs" --timeout 600) || status=$?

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

# The checks of .clang-tidy over the sources this build compiled (scripts/run-tidy.sh says which).
scripts/run-tidy.sh build/test || status=1

if [[ -n "$(ls tests/fuzz/fuzz_*.cpp 2>/dev/null)" ]]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDOSSIO_FUZZ=ON -DDOSSIO_SANITIZE=ON -DDOSSIO_BUILD_TESTS=OFF -DDOSSIO_BUILD_BENCH=OFF
  cmake --build build/fuzz -j "$jobs"
  (cd build/fuzz && ctest --output-on-failure -j "$jobs") || status=$?
fi
exit "$status"
