#!/usr/bin/env bash
# Checks that the C++ sources follow the pinned .clang-format (Debian 12's clang-format 14).
# Prints the places that differ and fails; `scripts/check-format.sh --fix` rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- 'Dossio/*.cpp' 'Dossio/*.h' 'InlineTokenField/*.cpp' 'InlineTokenField/*.h' \
                                      'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run -Werror "${files[@]}"
fi
