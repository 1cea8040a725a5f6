#!/usr/bin/env bash
# Runs the four sample invoices through the real local inference server (mlx-vlm) with every local
# tier whose model is downloaded, and prints fields and times. Skips cleanly (status 0) where the
# server command is not installed or no model is downloaded.
#
#   bench/mlx-real/run.sh [--tier medium|large|xLarge]...
#   DOSSIO_BENCH_BUILD_DIR=build/test bench/mlx-real/run.sh    (reuse a build folder)
#
# The command is DOSSIO_MLX_SERVER_COMMAND (default "mlx_vlm.server"); models come from the
# application's own model folder (download them in the settings first).
set -euo pipefail
cd "$(dirname "$0")/../.."

command_line="${DOSSIO_MLX_SERVER_COMMAND:-mlx_vlm.server}"
program="${command_line%% *}"
if ! command -v "$program" >/dev/null 2>&1; then
  echo "mlx-real: skipped: $program is not installed (it comes with the mlx-vlm Python package)"
  exit 0
fi
# The program may exist while the server does not (for example "python3 -m mlx_vlm.server").
# shellcheck disable=SC2086 # the command is split into words on purpose, as the application does
if ! timeout 60 $command_line --help >/dev/null 2>&1; then
  echo "mlx-real: skipped: \"$command_line --help\" fails, so the server cannot run here"
  exit 0
fi

# An existing build folder may be given; otherwise a release build of its own.
build="${DOSSIO_BENCH_BUILD_DIR:-build/bench-mlx-real}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOSSIO_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target dossio-mlx-real >/dev/null

status=0
"$build/bench/mlx-real/dossio-mlx-real" "$@" Dossio/Resources/SampleInvoices/*.pdf || status=$?
if [[ $status -eq 3 ]]; then
  echo "mlx-real: skipped: no local model is downloaded"
  exit 0
fi
exit "$status"
