#!/usr/bin/env bash
# Times the steady state of a rotating backup against the peer people pick for it, rsync with
# hard links to the previous set: one checked folder of 10,000 small files (0 to 8 KiB) in
# nested folders plus 8 files of 64 MiB, about 550 MiB in all, keep count 3, three sets present.
# Ours runs MakeBackups, which reuses Backup 3 as the new Backup 1 and copies only what changed;
# the peer does rm -rf "Backup 3", mv, mv, mkdir and rsync -a --link-dest="Backup 2" on a twin
# destination. Two scenarios, each of ROUNDS timed rounds: the tree unchanged, and 1% of the
# small files (100, a different hundred each round) rewritten before each round. Rounds
# alternate which goes first, and each timed run starts after `sync`. Prints every round, the
# medians, the ratio ours/rsync (goal: at most 0.5) and our peak resident memory, measured by
# /usr/bin/time -v (goal: flat in the tree's size; rerun with a smaller tree to compare).
#
# usage: bench/reuse_vs_rsync.sh [BENCH_MAKE_BACKUPS] [ROUNDS]
#   BENCH_MAKE_BACKUPS  the built bench_make_backups (default: build/bench/bench/bench_make_backups)
#   ROUNDS              timed runs of each, per scenario (default 7)
# Needs rsync (Debian: apt-get install rsync) and /usr/bin/time (apt-get install time).
# Everything is made under $TMPDIR (default /tmp), which needs about 4 GiB free, and removed at
# the end.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=bench_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_support.sh"

bench=$(built_bench bench_make_backups "${1:-build/bench/bench/bench_make_backups}")
rounds=${2:-7}
for tool in rsync /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is needed: apt-get install ${tool##*/}" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/reuse-vs-rsync-XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/Data

echo "making the folder in $src ..."
make_tree "$src"
echo "folder: $tree_files small files, 8 large, $(du -sm "$src" | cut -f1) MiB"
mapfile -t small < <(find "$src/tree" -type f | sort)

# Sets ours_ms and ours_peak (KiB).
run_ours() {
  local start end out
  sync
  start=$(now_ns)
  if ! out=$(/usr/bin/time -v "$bench" "$work/ours" "$src" 3 2>&1); then
    echo "the run showed a box or failed: $out" >&2
    exit 1
  fi
  end=$(now_ns)
  ours_ms=$(((end - start) / 1000000))
  ours_peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' <<<"$out")
}

# Sets rsync_ms.
run_rsync() {
  local start end d=$work/rsync
  sync
  start=$(now_ns)
  rm -rf "$d/Backup 3"
  [[ -e "$d/Backup 2" ]] && mv "$d/Backup 2" "$d/Backup 3"
  [[ -e "$d/Backup 1" ]] && mv "$d/Backup 1" "$d/Backup 2"
  mkdir -p "$d/Backup 1/CustomFiles" "$d/Backup 1/CustomFolders" "$d/Backup 1/SysFiles"
  local link_dest=()
  [[ -d "$d/Backup 2/CustomFolders/Data" ]] && link_dest=(--link-dest="$d/Backup 2/CustomFolders/Data")
  rsync -a "${link_dest[@]}" "$src/" "$d/Backup 1/CustomFolders/Data/"
  end=$(now_ns)
  rsync_ms=$(((end - start) / 1000000))
}

# Rewrites the hundred small files of round $1 with new content of another length.
change_one_percent() {
  local i f
  for ((i = $1 % 100; i < ${#small[@]}; i += 100)); do
    f=${small[i]}
    printf 'changed in round %s\n' "$1" >>"$f"
  done
}

# Three sets on each side, made by each side's own runs (ours then carry the record of when
# they looked at the sources), plus one more run of each to warm the caches.
mkdir -p "$work/ours" "$work/rsync"
for n in 1 2 3 4; do
  run_ours
  run_rsync
done
if [[ ! -e "$work/ours/Backup 3" || -e "$work/ours/Backup 4" || -e "$work/ours/Backup 1/.keldara_incomplete" ]]; then
  echo "the sets were not rotated as expected" >&2
  exit 1
fi
same_copy "$src" "$work/ours/Backup 1/CustomFolders/Data"

# measure NAME CHANGE: ROUNDS rounds; CHANGE is run before each with the round's number.
measure() {
  local name=$1 change=$2 r
  local ours=() theirs=() peaks=()
  for ((r = 1; r <= rounds; r++)); do
    "$change" "$r"
    if ((r % 2)); then
      run_ours
      run_rsync
    else
      run_rsync
      run_ours
    fi
    ours+=("$ours_ms"); theirs+=("$rsync_ms"); peaks+=("$ours_peak")
    printf '%s, round %d: ours %6d ms  rsync --link-dest %6d ms  ours peak %s KiB\n' \
      "$name" "$r" "$ours_ms" "$rsync_ms" "$ours_peak"
  done
  same_copy "$src" "$work/ours/Backup 1/CustomFolders/Data"
  local m_ours m_rsync max_peak
  m_ours=$(median "${ours[@]}")
  m_rsync=$(median "${theirs[@]}")
  max_peak=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
  echo "$name: median ours $m_ours ms, rsync -a --link-dest $m_rsync ms," \
    "ratio $(awk -v a="$m_ours" -v b="$m_rsync" 'BEGIN {printf "%.3f", a / b}') (goal <= 0.5)," \
    "ours peak $max_peak KiB ($(awk -v k="$max_peak" 'BEGIN {printf "%.1f", k / 1024}') MiB)"
}

unchanged() { :; }
measure "tree unchanged" unchanged
measure "1% changed" change_one_percent
