#!/usr/bin/env bash
# What a backup run costs when nothing changed, against the floor of looking at every entry
# once: one checked folder of 10,000 small files (0 to 8 KiB) in nested folders plus 8 files of
# 64 MiB, about 550 MiB, keep count 3, three sets present. Ours runs MakeBackups, which reuses
# Backup 3 as the new Backup 1 and copies nothing; the floor is one
#   find SOURCE SET -printf '%s %T@ %C@\n'
# over the same source and the set the run brings in line. Rounds alternate which goes first;
# each starts after `sync`, with both trees' metadata cached. Prints every round, the medians
# and the ratio ours/find (goal: at most 1.5), then, when perf (else strace) is installed, the
# metadata calls of one more run per entry of the two trees (goal: at most 2).
#
# usage: bench/unchanged_vs_find.sh [BENCH_MAKE_BACKUPS] [ROUNDS]
#   BENCH_MAKE_BACKUPS  the built bench_make_backups (default: build/bench/bench/bench_make_backups)
#   ROUNDS              timed runs of each (default 9)
# Everything is made under $TMPDIR (default /tmp), which needs about 2.5 GiB free, and removed
# at the end.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=bench_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_support.sh"

bench=$(built_bench bench_make_backups "${1:-build/bench/bench/bench_make_backups}")
rounds=${2:-9}

work=$(mktemp -d "${TMPDIR:-/tmp}/unchanged-vs-find-XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/Data
dst=$work/sets

echo "making the folder in $src ..."
make_tree "$src"
echo "folder: $tree_files small files, 8 large, $(du -sm "$src" | cut -f1) MiB"

# Sets ms.
run_ours() {
  local start end out
  sync
  start=$(now_ns)
  if ! out=$("$bench" "$dst" "$src" 3); then
    echo "the run showed a box or failed: $out" >&2
    exit 1
  fi
  end=$(now_ns)
  ms=$(((end - start) / 1000000))
}

# Sets ms. The set the next run of ours reuses is Backup 3.
run_find() {
  local start end
  sync
  start=$(now_ns)
  find "$src" "$dst/Backup 3" -printf '%s %T@ %C@\n' >/dev/null
  end=$(now_ns)
  ms=$(((end - start) / 1000000))
}

# Three sets made by the program's own runs, then one more to warm the caches.
for n in 1 2 3 4; do run_ours; done
if [[ ! -e "$dst/Backup 3" || -e "$dst/Backup 4" ]]; then
  echo "the sets were not rotated as expected" >&2
  exit 1
fi
entries=$(($(find "$src" "$dst/Backup 3" | wc -l)))

ours=() floor=()
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then
    run_ours; ours+=("$ms"); run_find; floor+=("$ms")
  else
    run_find; floor+=("$ms"); run_ours; ours+=("$ms")
  fi
  printf 'round %d: ours %5d ms  find %5d ms\n' "$r" "${ours[-1]}" "${floor[-1]}"
done
m_ours=$(median "${ours[@]}")
m_floor=$(median "${floor[@]}")
echo "unchanged run: median ours $m_ours ms, find $m_floor ms," \
  "ratio $(awk -v a="$m_ours" -v b="$m_floor" 'BEGIN {printf "%.2f", a / b}') (goal <= 1.5)"

# The calls are counted by the kernel's tracepoints where perf can read them: strace stops the
# run at every call, which makes it long enough for the progress window's count of the source
# to start, and that count's calls are no part of an unchanged run of normal length.
metadata_calls='newfstatat statx newlstat newstat newfstat getxattr lgetxattr fgetxattr utimensat'
count_calls() {
  awk -v n="$entries" '
    { total += $2; if ($2 > 0) printf "  %-12s %7d\n", $1, $2 }
    END { printf "metadata calls: %d for %d entries, %.2f per entry (goal <= 2)\n", total, n, total / n }'
}
events=$(for c in $metadata_calls; do printf 'syscalls:sys_enter_%s,' "$c"; done)
if command -v perf >/dev/null && perf stat -x, -e "${events%,}" true >/dev/null 2>&1; then
  perf stat -x, -o "$work/calls" -e "${events%,}" "$bench" "$dst" "$src" 3 >/dev/null
  awk -F, '$3 ~ /sys_enter_/ { sub(/.*sys_enter_/, "", $3); print $3, $1 }' "$work/calls" | count_calls
elif command -v strace >/dev/null; then
  echo "(perf cannot read the kernel's tracepoints here: counted under strace, whose slowness may add the progress window's count of the source)"
  strace -f -c -o "$work/calls" "$bench" "$dst" "$src" 3 >/dev/null
  awk -v calls=" $metadata_calls " 'index(calls, " " $NF " ") { print $NF, $4 }' "$work/calls" | count_calls
fi
# Last: comparing the trees reads every file, which moves the sources' access times, and the
# next run would carry them to the copies.
same_copy "$src" "$dst/Backup 1/CustomFolders/Data"
