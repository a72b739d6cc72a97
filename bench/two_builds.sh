#!/usr/bin/env bash
# One build's backup runs against another's, side by side: a build from before a change
# (BEFORE) and one with it (AFTER), on one checked folder of 10,000 small files (0 to 8 KiB) in
# nested folders plus 8 files of 64 MiB, about 550 MiB in all. What the sets' checksums cost
# was measured so (goal 1.05), and what making runs durable costs (goal 1.10 on a first run).
# Two scenarios of ROUNDS timed rounds each:
#   first   an empty destination each round (keep count 3): every byte is copied, and hashed;
#   steady  keep count 1, the folder unchanged: every round reuses the set of the round before
#           and copies nothing, the checksums of the files it keeps come from the set's record.
# Each is timed twice over: the run alone, and the run followed by `sync`, when the sets of
# both builds are on the disk whatever each left to the system's cache. Rounds alternate which
# build goes first; each timed run starts after `sync` with the source in the page cache.
# Prints every round, the medians, the ratios after/before and both builds' peak resident
# memory.
#
# usage: bench/two_builds.sh BEFORE AFTER [ROUNDS]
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

work=$(mktemp -d "${TMPDIR:-/tmp}/two-builds-XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/Data

echo "making the folder in $src ..."
make_tree "$src"
echo "folder: $tree_files small files, 8 large, $(du -sm "$src" | cut -f1) MiB"
cat "$src"/big/* >/dev/null

# run_one BENCH DESTINATION KEEP: sets ms (the run), synced_ms (the run and a sync after it) and
# peak (KiB).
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
  peak=$(sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' <<<"$out")
}

# scenario NAME KEEP FRESH: ROUNDS rounds of both builds; FRESH=1 empties the destinations first.
scenario() {
  local name=$1 keep=$2 fresh=$3 r side
  local -a before_ms=() after_ms=() before_synced=() after_synced=()
  local before_peak=0 after_peak=0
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
        before_ms+=("$ms"); before_synced+=("$synced_ms"); before_peak=$((peak > before_peak ? peak : before_peak))
      else
        after_ms+=("$ms"); after_synced+=("$synced_ms"); after_peak=$((peak > after_peak ? peak : after_peak))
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
    "with sync: before $msb ms, after $msa ms, ratio $(awk -v a="$msa" -v b="$msb" 'BEGIN {printf "%.3f", a / b}');" \
    "peak memory before $before_peak KiB, after $after_peak KiB"
}

scenario first 3 1
scenario steady 1 0
