#!/usr/bin/env bash
# Runs every fuzzer in BUILD_DIR for SECONDS each; fails on the first crash.
# A fuzzer's dictionary, when there is one, is tests/fuzz/<name>.dict.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-fuzz}
seconds=${2:-20}
shopt -s nullglob
for f in "$dir"/tests/fuzz/fuzz_*; do
  [[ -x "$f" && -f "$f" ]] || continue
  name=$(basename "$f")
  extra=()
  [[ -f "tests/fuzz/$name.dict" ]] && extra+=("-dict=tests/fuzz/$name.dict")
  corpus=$(mktemp -d)
  echo "fuzzing $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 "${extra[@]}" "$corpus" 2>"$corpus.log" || {
    tail -n 60 "$corpus.log"; rm -rf "$corpus" "$corpus.log"; exit 1; }
  rm -rf "$corpus" "$corpus.log"
done
