#!/usr/bin/env bash
# Runs every fuzz target from its seed corpus: fuzz/run.sh BUILD_DIR [LIBFUZZER_FLAG...]
# e.g. fuzz/run.sh build-fuzz -runs=20000 -seed=1, or -max_total_time=300 for a long run.
# New inputs go to a scratch folder, never into the corpus in the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in stub_mark_fuzz pathtext_fuzz name_match_fuzz command_line_fuzz fat_image_fuzz \
    container_walk_fuzz shrink_reduce_fuzz implode_fuzz \
    deflate_fuzz arj_methods_fuzz arj_reader_fuzz vm_disk_fuzz teledisk_fuzz \
    seven_zip_coders_fuzz; do
  mkdir "$scratch/$target"
  # The log holds the tool's own messages too; only the fuzzer's summary is shown.
  if ! "$build/fuzz/$target" -close_fd_mask=1 "$@" "$scratch/$target" "$here/corpus/$target" \
      >"$scratch/log" 2>&1; then
    tail -n 60 "$scratch/log"
    echo "$target FAILED"
    exit 1
  fi
  echo "$target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$scratch/log" | tail -n 1); $(grep '^Done' "$scratch/log")"
done
