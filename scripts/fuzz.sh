#!/usr/bin/env bash
# Runs every fuzzer in BUILD_DIR for SECONDS each; fails on the first crash.
set -euo pipefail
dir=${1:-build-fuzz}
seconds=${2:-20}
shopt -s nullglob
for f in "$dir"/tests/fuzz/fuzz_*; do
  [[ -x "$f" && -f "$f" ]] || continue
  corpus=$(mktemp -d)
  echo "fuzzing $(basename "$f") for ${seconds}s"
  "$f" -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 "$corpus" 2>"$corpus.log" || {
    tail -n 60 "$corpus.log"; rm -rf "$corpus" "$corpus.log"; exit 1; }
  rm -rf "$corpus" "$corpus.log"
done
