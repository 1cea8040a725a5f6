#!/usr/bin/env bash
# Runs the checks of .clang-tidy (Debian 12's clang-tidy 14) over our translation units, with the
# compile commands of a configured build folder (no source includes what the build generates, so it
# need not have been built); not a unity build's, whose commands compile batches of sources.
# Any finding fails; only the files with findings are printed.
#   scripts/run-tidy.sh [BUILD_DIR [FILE|FOLDER...]]
# BUILD_DIR defaults to build/tidy, the folder CI configures for it. A FOLDER stands for every file
# under it that the build compiles; without any, the folders below are checked. DOSSIO_TIDY_JOBS
# sets how many run at once (default: the usable cores).
set -euo pipefail
# Paths given are relative to where this is run from; without any, to the top of the checkout.
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/tidy}")
(($#)) && shift
files=()
folders=()
for path in "$@"; do
  path=$(realpath -m "$path")
  if [[ -d "$path" ]]; then folders+=("$path"); else files+=("$path"); fi
done
cd "$root"

database="$build/compile_commands.json"
if [[ ! -f "$database" ]]; then
  echo "run-tidy: $database is missing; configure $build first (cmake -S . -B $build)" >&2
  exit 2
fi

# What CI checks, without FILEs: every translation unit of the program, its libraries and the
# reader (Dossio/ and InlineTokenField/). tests/ and bench/ are checked only when named:
# "scripts/run-tidy.sh build/dev ." checks everything the build compiled.
if ((${#files[@]} == 0 && ${#folders[@]} == 0)); then
  folders=(Dossio InlineTokenField)
fi

if ((${#folders[@]})); then
  # The database's sources under the folders; not the generated ones (moc) of the build folder.
  mapfile -t -O "${#files[@]}" files < <(python3 - "$database" "$root" "$build" "${folders[@]}" <<'EOF'
import json, os, sys
database, root, build, folders = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
prefixes = tuple(os.path.join(root, folder).rstrip(os.sep) + os.sep for folder in folders)
files = {os.path.normpath(os.path.join(entry["directory"], entry["file"])) for entry in json.load(open(database))}
print("\n".join(sorted(f for f in files if f.startswith(prefixes) and not f.startswith(build + os.sep))))
EOF
  )
fi
if ((${#files[@]} == 0)); then
  echo "run-tidy: no files to check in $database (a unity build's commands name its batches, not the sources)" >&2
  exit 2
fi

export build lock="$build/run-tidy.lock"
check_one() {
  local output
  if ! output=$(clang-tidy --quiet -p "$build" "$1" 2>&1); then
    # Whole, so that findings of files checked at the same time do not interleave; without the
    # count of the warnings it hid (those of Qt's and the system's headers).
    { flock 9; grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' <<<"$output"; } 9>"$lock"
    return 1
  fi
}
export -f check_one

jobs=${DOSSIO_TIDY_JOBS:-$(nproc)}
start=$SECONDS
status=0
printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'check_one "$1"' _ || status=1
echo "run-tidy: ${#files[@]} files in $((SECONDS - start)) s, $([[ $status == 0 ]] && echo clean || echo 'findings above')"
exit "$status"
