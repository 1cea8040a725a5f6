#!/usr/bin/env bash
# Builds Dossio (release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --app
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOSSIO_BUILD_TESTS=OFF -DDOSSIO_BUILD_BENCH=OFF
cmake --build build/release --target dossio
exec build/release/Dossio/App/dossio "$@"
