#!/usr/bin/env bash
# Runs the checks of .clang-tidy (Debian 12's clang-tidy 14) over our translation units, with the
# compile commands of a build folder that has been built (the generated moc files must exist).
# Any finding fails; only the files with findings are printed.
#   scripts/run-tidy.sh [BUILD_DIR [FILE...]]
# BUILD_DIR defaults to build/test; without FILEs every file of the folders below that the build
# compiles is checked. DOSSIO_TIDY_JOBS sets how many run at once (default: the usable cores).
set -euo pipefail
# Paths given are relative to where this is run from; without any, to the top of the checkout.
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/test}")
(($#)) && shift
given=()
for file in "$@"; do
  given+=("$(realpath -m "$file")")
done
cd "$root"

# What CI checks: everything we compile.
folders=(Dossio InlineTokenField tests bench)

database="$build/compile_commands.json"
if [[ ! -f "$database" ]]; then
  echo "run-tidy: $database is missing; configure and build $build first" >&2
  exit 2
fi

if ((${#given[@]})); then
  files=("${given[@]}")
else
  # The database's sources under the folders above; generated files (moc) live in the build folder.
  mapfile -t files < <(python3 - "$database" "$root" "${folders[@]}" <<'EOF'
import json, os, sys
database, root, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
prefixes = tuple(os.path.join(root, folder) + os.sep for folder in folders)
files = {os.path.normpath(os.path.join(entry["directory"], entry["file"])) for entry in json.load(open(database))}
print("\n".join(sorted(f for f in files if f.startswith(prefixes))))
EOF
  )
fi
if ((${#files[@]} == 0)); then
  echo "run-tidy: no files to check in $database" >&2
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
