#!/usr/bin/env bash
# Times "keldara /verify" on one backup set against xxh128sum (Debian: apt-get install xxhash)
# over the same files: a set of one checked folder of 10,000 small files (0 to 8 KiB) in nested
# folders plus 8 files of 64 MiB, about 550 MiB, made by the built program's own run. Cold
# rounds drop the page cache before each run (needs root; skipped otherwise), warm rounds read
# what the cache holds. Rounds alternate which goes first. Prints every round, the medians and
# the ratio ours/xxh128sum (goal: at most 1.1, cold and warm).
#
# usage: bench/verify_vs_xxh128sum.sh [KELDARA] [ROUNDS]
#   KELDARA  the built program (default: build/app/keldara)
#   ROUNDS   timed runs of each, per scenario (default 5)
# Everything is made under $TMPDIR (default /tmp), which needs about 1 GiB free, and removed at
# the end.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=bench_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_support.sh"

program=$(built_bench keldara "${1:-build/app/keldara}")
rounds=${2:-5}
if ! command -v xxh128sum >/dev/null; then
  echo "xxh128sum is needed: apt-get install xxhash" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/verify-vs-xxh-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
make_backup_prefix "$prefix" "$program"
echo "making the folder ..."
make_tree "$prefix/drive_c/Data"
echo "the run that made the set" >"$prefix/drive_c/notes.txt"
run() { env -u DISPLAY -u WAYLAND_DISPLAY KELDARA_PREFIX="$prefix" "$prefix/drive_c/Program Files/Keldara/keldara" "$@"; }
run /s </dev/null >/dev/null
set="$prefix/drive_c/Backup/Backup 1"
echo "set: $(find "$set" -type f | wc -l) files, $(du -sm "$set" | cut -f1) MiB"

cold=0
if [[ -w /proc/sys/vm/drop_caches ]]; then cold=1; fi
drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# Sets ms.
time_ours() {
  local start end
  start=$(now_ns)
  run /verify 'C:\Backup\Backup 1' </dev/null >"$work/out.txt" 2>/dev/null || { cat "$work/out.txt" >&2; exit 1; }
  end=$(now_ns)
  ms=$(( (end - start) / 1000000 ))
}
time_xxh() {
  local start end
  start=$(now_ns)
  (cd "$set" && find . -type f -print0 | xargs -0 xxh128sum >/dev/null)
  end=$(now_ns)
  ms=$(( (end - start) / 1000000 ))
}

scenario() {
  local name=$1 r side
  local -a ours=() xxh=()
  for ((r = 1; r <= rounds; r++)); do
    local order=(ours xxh)
    ((r % 2 == 0)) && order=(xxh ours)
    for side in "${order[@]}"; do
      if [[ $name == cold ]]; then drop; else time_"$side"; fi
      time_"$side"
      if [[ $side == ours ]]; then ours+=("$ms"); else xxh+=("$ms"); fi
    done
    echo "$name round $r: ours ${ours[-1]} ms, xxh128sum ${xxh[-1]} ms"
  done
  local mo mx
  mo=$(median "${ours[@]}")
  mx=$(median "${xxh[@]}")
  echo "$name: median ours $mo ms, xxh128sum $mx ms, ratio $(awk -v a="$mo" -v b="$mx" 'BEGIN {printf "%.3f", a / b}') (goal <= 1.1)"
}

head -1 "$work/out.txt" 2>/dev/null || true
scenario warm
if ((cold)); then scenario cold; else echo "cold: skipped (dropping the page cache needs root)"; fi
