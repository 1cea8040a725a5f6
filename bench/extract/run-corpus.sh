#!/usr/bin/env bash
# Runs dossio-extract on every file of the labelled corpus (two at a time) and scores the answers.
# usage: bench/extract/run-corpus.sh BUILD_DIR [CORPUS_DIR] [-- dossio-extract options...]
# The answers go to BUILD_DIR/extract-results.jsonl; nothing of the corpus is copied anywhere.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?build directory}" && pwd)"
shift
corpus="${1:-$here/../../../shared/corpus}"
[[ $# -gt 0 ]] && shift
[[ "${1:-}" == "--" ]] && shift
tool="$build/bench/extract/dossio-extract"
out="$build/extract-results.jsonl"
mapfile -t files < <(python3 -c 'import json,sys; [print(json.loads(l)["file"]) for l in open(sys.argv[1])]' "$corpus/labels.jsonl")
start=$(date +%s.%N)
(cd "$corpus" && "$tool" "$@" "${files[@]}") > "$out"
end=$(date +%s.%N)
python3 "$here/score.py" "$corpus/labels.jsonl" "$out"
echo "wall time: $(python3 -c "print(f'{$end - $start:.1f}')") s for ${#files[@]} files"
