#!/usr/bin/env bash
# What making a run durable costs: the same run made by two builds side by side, one from before
# a run flushed what it wrote and ordered its changes for a power cut (BEFORE), and this one
# (AFTER), on one checked folder of 10,000 small files (0 to 8 KiB) in nested folders plus 8
# files of 64 MiB, about 550 MiB in all. Two scenarios of ROUNDS timed rounds each:
#   first   an empty destination each round (keep count 3): every byte is copied;
#   steady  keep count 1, the folder unchanged: every round reuses the set of the round before
#           and copies nothing.
# Each is timed twice over: the run alone (AFTER's includes the flush of its disk, BEFORE's
# leaves its writes in the cache), and the run followed by `sync`, when both builds' sets are
# on the disk. Rounds alternate which build goes first; each timed run starts after `sync` with
# the source in the page cache. Prints every round, the medians and the ratios after/before
# (goal for the first run: at most 1.10).
#
# usage: bench/sync_cost.sh BEFORE AFTER [ROUNDS]
#   BEFORE, AFTER  two built bench_make_backups (build the earlier commit's bench preset)
#   ROUNDS         timed runs of each, per scenario (default 6: an even number, so each build goes first as often)
# Everything is made under $TMPDIR (default /tmp), which needs about 3 GiB free, and removed at
# the end.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=bench_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_support.sh"

before=$(built_bench "bench_make_backups (before)" "${1:-}")
after=$(built_bench "bench_make_backups (after)" "${2:-}")
rounds=${3:-6}

work=$(mktemp -d "${TMPDIR:-/tmp}/sync-cost-XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/Data

echo "making the folder in $src ..."
make_tree "$src"
echo "folder: $tree_files small files, 8 large, $(du -sm "$src" | cut -f1) MiB"
cat "$src"/big/* >/dev/null

# run_one BENCH DESTINATION KEEP: sets ms (the run), synced_ms (the run and a sync after it).
run_one() {
  local start end synced out
  sync
  start=$(now_ns)
  if ! out=$("$1" "$2" "$src" "$3"); then
    echo "the run showed a box or failed: $out" >&2
    exit 1
  fi
  end=$(now_ns)
  sync
  synced=$(now_ns)
  ms=$(( (end - start) / 1000000 ))
  synced_ms=$(( (synced - start) / 1000000 ))
}

# scenario NAME KEEP FRESH: ROUNDS rounds of both builds; FRESH=1 empties the destinations first.
scenario() {
  local name=$1 keep=$2 fresh=$3 r side
  local -a before_ms=() after_ms=() before_synced=() after_synced=()
  if [[ $fresh == 0 ]]; then
    # Two runs each to reach the steady state: a set of its own to reuse, made by that build.
    for side in before after; do
      rm -rf "${work:?}/$side"
      run_one "${!side}" "$work/$side" "$keep"
      run_one "${!side}" "$work/$side" "$keep"
    done
  fi
  for ((r = 1; r <= rounds; r++)); do
    local order=(before after)
    ((r % 2 == 0)) && order=(after before)
    for side in "${order[@]}"; do
      if [[ $fresh == 1 ]]; then rm -rf "${work:?}/$side"; sync; fi
      run_one "${!side}" "$work/$side" "$keep"
      if [[ $side == before ]]; then
        before_ms+=("$ms"); before_synced+=("$synced_ms")
      else
        after_ms+=("$ms"); after_synced+=("$synced_ms")
      fi
    done
    echo "$name round $r: before ${before_ms[-1]} ms (${before_synced[-1]} ms with sync), after ${after_ms[-1]} ms (${after_synced[-1]} ms with sync)"
  done
  local mb ma msb msa
  mb=$(median "${before_ms[@]}")
  ma=$(median "${after_ms[@]}")
  msb=$(median "${before_synced[@]}")
  msa=$(median "${after_synced[@]}")
  echo "$name: the run alone: median before $mb ms, after $ma ms, ratio $(awk -v a="$ma" -v b="$mb" 'BEGIN {printf "%.3f", a / b}');" \
    "with sync: before $msb ms, after $msa ms, ratio $(awk -v a="$msa" -v b="$msb" 'BEGIN {printf "%.3f", a / b}')"
}

scenario first 3 1
scenario steady 1 0
