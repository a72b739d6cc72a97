#!/usr/bin/env bash
# Times a whole backup run against the same work done by the shell: one checked folder of
# 10,000 small files (0 to 8 KiB) in nested folders plus 8 files of 64 MiB, about 550 MiB in
# all, keep count 3, with three full sets already present. Each round, ours runs MakeBackups
# (take Backup 3 as the new set, rename 2 to 3 and 1 to 2, make the reused set Backup 1, bring
# the folder's copy in line, write the index) and the shell does rm -rf, mv, mv, mkdir -p and
# cp -a on a twin destination. The sets made by cp -a carry no record of when they were made, so
# ours copies everything into each of them once (without deleting it first); from the fourth
# run on, ours reuses its own sets and copies only what changed (nothing: the folder stays as
# it is), which reuse_vs_rsync.sh measures against rsync's hard links. Rounds alternate which goes first, each timed run starting with no dirty pages;
# prints every round, the medians, the ratio ours/shell and our peak resident memory.
#
# usage: bench/bench_make_backups.sh [BENCH_MAKE_BACKUPS] [ROUNDS]
#   BENCH_MAKE_BACKUPS  the built bench_make_backups (default: build/bench/bench/bench_make_backups)
#   ROUNDS              timed runs of each (default 5)
# Everything is made under $TMPDIR (default /tmp), which needs about 4 GiB free, and removed at
# the end. Goal: ratio at most 1.15.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=bench_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_support.sh"

bench=$(built_bench bench_make_backups "${1:-build/bench/bench/bench_make_backups}")
rounds=${2:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/make-backups-XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/Data

echo "making the folder in $src ..."
make_tree "$src"
echo "folder: $tree_files small files, 8 large, $(du -sm "$src" | cut -f1) MiB"

# Two twin destinations, each with three full sets.
for side in ours shell; do
  for n in 1 2 3; do
    mkdir -p "$work/$side/Backup $n/SysFiles" "$work/$side/Backup $n/CustomFiles" "$work/$side/Backup $n/CustomFolders"
    cp -a "$src" "$work/$side/Backup $n/CustomFolders/Data"
  done
done
sync

# Sets ours_ms and ours_peak (KiB).
run_ours() {
  local start end out
  sync
  start=$(now_ns)
  if ! out=$("$bench" "$work/ours" "$src" 3); then
    echo "the run showed a box or failed: $out" >&2
    exit 1
  fi
  end=$(now_ns)
  ours_ms=$(( (end - start) / 1000000 ))
  ours_peak=$(sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' <<<"$out")
}

# Sets shell_ms.
run_shell() {
  local start end d=$work/shell
  sync
  start=$(now_ns)
  rm -rf "$d/Backup 3"
  mv "$d/Backup 2" "$d/Backup 3"
  mv "$d/Backup 1" "$d/Backup 2"
  mkdir -p "$d/Backup 1/CustomFiles" "$d/Backup 1/CustomFolders" "$d/Backup 1/SysFiles"
  cp -a "$src" "$d/Backup 1/CustomFolders/Data"
  end=$(now_ns)
  shell_ms=$(( (end - start) / 1000000 ))
}

# One untimed run of each, to warm the caches and to check what ours leaves.
marker=$work/ours/Backup\ 1/marker
touch "$marker"
run_ours
run_shell
if [[ ! -e "$work/ours/Backup 2/marker" || -e "$work/ours/Backup 4" || -e "$work/ours/Backup 1/marker" ]]; then
  echo "the sets were not rotated as expected" >&2
  exit 1
fi
same_copy "$src" "$work/ours/Backup 1/CustomFolders/Data"
if ! grep -q '^Count= 0' "$work/ours/Backup 1/CustomFolders/info.ini"; then
  echo "the index file is not complete" >&2
  exit 1
fi

ours=()
theirs=()
peaks=()
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then
    run_ours
    run_shell
  else
    run_shell
    run_ours
  fi
  ours+=("$ours_ms"); theirs+=("$shell_ms"); peaks+=("$ours_peak")
  printf 'round %d: ours %6d ms  rm/mv/cp -a %6d ms  ours peak %s KiB\n' "$r" "$ours_ms" "$shell_ms" "$ours_peak"
done

m_ours=$(median "${ours[@]}")
m_shell=$(median "${theirs[@]}")
max_peak=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
echo "median: ours $m_ours ms, rm/mv/cp -a $m_shell ms, ratio $(awk -v a="$m_ours" -v b="$m_shell" 'BEGIN {printf "%.3f", a / b}') (goal <= 1.15)"
echo "peak resident memory of ours: $max_peak KiB"
