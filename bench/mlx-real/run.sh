#!/usr/bin/env bash
# Runs the four sample invoices through the real local inference server (mlx-vlm) with every local
# tier whose model is downloaded, and prints fields and times. Skips cleanly (status 0) where the
# server command is not installed or no model is downloaded.
#
#   bench/mlx-real/run.sh [--tier medium|large|xLarge]...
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

build=build/bench-mlx-real
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOSSIO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target dossio-mlx-real >/dev/null

status=0
"$build/bench/mlx-real/dossio-mlx-real" "$@" Dossio/Resources/SampleInvoices/*.pdf || status=$?
if [[ $status -eq 3 ]]; then
  echo "mlx-real: skipped: no local model is downloaded"
  exit 0
fi
exit "$status"
