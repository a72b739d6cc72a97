#!/usr/bin/env bash
# Times the program's shell copy against cp -a on the same tree: 10,000 small files (0 to 8 KiB)
# in nested folders plus 8 files of 64 MiB, about 550 MiB in all. Runs alternate between the
# two copiers (and which goes first), each run starting with no dirty pages; prints every
# run, the medians, the ratio ours/cp and our peak resident memory.
#
# usage: bench/copy_vs_cp.sh [BENCH_COPY_ITEM] [ROUNDS]
#   BENCH_COPY_ITEM  the built bench_copy_item (default: build/bench/bench/bench_copy_item)
#   ROUNDS           timed runs of each copier (default 5)
# The tree is made under $TMPDIR (default /tmp), which needs about 1.7 GiB free, and removed
# at the end. Goals: ratio at most 1.10, peak memory under 32 MiB.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=bench_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_support.sh"

bench=$(built_bench bench_copy_item "${1:-build/bench/bench/bench_copy_item}")
rounds=${2:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/copy-vs-cp-XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/src

echo "making the tree in $src ..."
make_tree "$src"
echo "tree: $tree_files small files, 8 large, $(du -sm "$src" | cut -f1) MiB"

have_time=0
[[ -x /usr/bin/time ]] && have_time=1

# run_ours DEST: prints "seconds peak_kib"
run_ours() {
  local dest=$1 start end out peak
  start=$(now_ns)
  if ((have_time)); then
    out=$(/usr/bin/time -v "$bench" "$src" "$dest" 2>&1 >/dev/null)
    end=$(now_ns)
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' <<<"$out")
  else
    out=$("$bench" "$src" "$dest")
    end=$(now_ns)
    peak=$(sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' <<<"$out")
  fi
  echo "$(( (end - start) / 1000000 )) $peak"
}

run_cp() {
  local dest=$1 start end
  start=$(now_ns)
  cp -a "$src" "$dest"
  end=$(now_ns)
  echo "$(( (end - start) / 1000000 ))"
}

fresh() {
  rm -rf "$work/dst"
  sync
}

# One untimed run of each, to warm the caches and to check that our copy is complete.
fresh
"$bench" "$src" "$work/dst" >/dev/null
same_copy "$src" "$work/dst"
fresh
cp -a "$src" "$work/dst"

ours=()
theirs=()
peaks=()
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then
    fresh; read -r ms peak < <(run_ours "$work/dst")
    fresh; cp_ms=$(run_cp "$work/dst")
  else
    fresh; cp_ms=$(run_cp "$work/dst")
    fresh; read -r ms peak < <(run_ours "$work/dst")
  fi
  ours+=("$ms"); theirs+=("$cp_ms"); peaks+=("$peak")
  printf 'round %d: ours %6d ms  cp -a %6d ms  ours peak %s KiB\n' "$r" "$ms" "$cp_ms" "$peak"
done
fresh

m_ours=$(median "${ours[@]}")
m_cp=$(median "${theirs[@]}")
max_peak=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
echo "median: ours $m_ours ms, cp -a $m_cp ms, ratio $(awk -v a="$m_ours" -v b="$m_cp" 'BEGIN {printf "%.3f", a / b}')"
echo "peak resident memory of ours: $max_peak KiB ($(awk -v k="$max_peak" 'BEGIN {printf "%.1f", k / 1024}') MiB, measured by $( ((have_time)) && echo '/usr/bin/time -v' || echo '/proc/self/status VmHWM'))"
