#!/usr/bin/env bash
# Measures what a built keldara does to its backup sets when runs are interrupted or overlap,
# as a user meets it: a prefix with a small Windows 98 drive C: and one checked folder of
# 200 MiB in 5,000 files, keep count 3, a backup at every start. It makes three sets, then
#   - KILLS trials: starts "keldara /s", kills it with SIGKILL at a random moment of a run, then
#     runs it once more normally;
#   - PAIRS trials: starts two "keldara /s" at the same moment and waits for both.
# After each trial it judges every set by its contents, not by the program's own marks: a set
# is whole when it holds all 5,000 files, both index files with their Count line, the ten
# system files and no nested copy; C:\notes.txt in it names the run that made it. It prints,
# per kind of trial, the whole sets left (3 is right), the sets that are not whole but carry no
# incomplete mark (0 is right), the complete sets lost beyond the one the keep count retires
# (0 is right: after a trial, Backup 1 must be the new run's set, followed by the killed run's
# set when it got through, then by the sets that were there before, in their order), the exit
# statuses, and the temporary files left behind.
#
# usage: bench/interrupted_runs.sh KELDARA [KILLS] [PAIRS]
#   KELDARA  the built program (build/app/keldara); another build may be given to compare
#   KILLS    kill trials (default 12); PAIRS  overlapping pairs (default 10)
# Needs about 1.2 GiB under $TMPDIR (default /tmp); removes everything at the end.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=bench_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_support.sh"

program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
kills=${2:-12}
pairs=${3:-10}

work=$(mktemp -d "${TMPDIR:-/tmp}/interrupted-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
c=$prefix/drive_c
make_backup_prefix "$prefix" "$program"
echo "making 200 MiB in 5,000 files ..."
for d in $(seq 1 50); do
  mkdir -p "$c/Data/d$d"
  for f in $(seq 1 100); do head -c 41943 /dev/urandom >"$c/Data/d$d/f$f.bin"; done
done

run() {
  echo "$1" >"$c/notes.txt"
  env -u DISPLAY -u WAYLAND_DISPLAY -u KELDARA_SYSTEMDIR KELDARA_PREFIX="$prefix" \
    "$c/Program Files/Keldara/keldara" /s </dev/null >/dev/null 2>&1
}

# Prints "whole unmarked_broken" over Backup 1..3 and beyond.
judge() {
  local whole=0 broken=0 set n
  for set in "$c/Backup/Backup "*; do
    [[ -d $set ]] || continue
    [[ -e $set/.keldara_incomplete ]] && continue
    n=$(find "$set/CustomFolders/Data" -type f 2>/dev/null | wc -l || true)
    if [[ $n -eq 5000 && -f $set/SysFiles/win.bak && ! -e $set/CustomFolders/Data/Data ]] &&
       grep -q 'Count=' "$set/CustomFiles/info.ini" 2>/dev/null &&
       grep -q 'Count=' "$set/CustomFolders/info.ini" 2>/dev/null; then
      whole=$((whole + 1))
    else
      broken=$((broken + 1))
    fi
  done
  echo "$whole $broken"
}

leftovers() { find "$c/Backup" -name '.keldara-*' 2>/dev/null | wc -l; }

tags() { set_tags "$c" 5000; }

# How many of the sets named after the first two words (the sets the trial's own runs made, or
# "none") are not where they belong, and of the sets before the trial (the rest) are missing
# from the places after them: "lost SETS-BEFORE... -- NEW-TAGS..." prints the count.
lost() {
  local -a before=() made=() now=() expected=()
  local word seen=0 count=0 i
  for word in "$@"; do
    if [[ $word == -- ]]; then seen=1; elif ((seen)); then made+=("$word"); else before+=("$word"); fi
  done
  read -r -a now < <(tags)
  expected=("${made[@]}" "${before[@]}")
  for i in 0 1 2; do [[ ${now[$i]} == "${expected[$i]}" ]] || count=$((count + 1)); done
  echo "$count"
}

for i in 1 2 3; do run "base $i" || true; done
start=$(date +%s%N)
run "timed" || true
length_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "one run: $length_ms ms; sets before the trials: $(judge)"

kill_whole=() kill_broken=() kill_status=() kill_lost=()
for t in $(seq 1 "$kills"); do
  read -r -a before < <(tags)
  echo "killed $t" >"$c/notes.txt"
  env -u DISPLAY -u WAYLAND_DISPLAY -u KELDARA_SYSTEMDIR KELDARA_PREFIX="$prefix" \
    "$c/Program Files/Keldara/keldara" /s </dev/null >/dev/null 2>&1 &
  pid=$!
  sleep "$(awk -v ms=$((RANDOM % length_ms)) 'BEGIN { printf "%.3f", ms / 1000 }')"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  status=0
  run "after kill $t" || status=$?
  read -r whole broken < <(judge)
  kill_whole+=("$whole") kill_broken+=("$broken") kill_status+=("$status")
  # The killed run's set counts only when it got through (whole and unmarked).
  read -r -a now < <(tags)
  if [[ ${now[1]} == "killed_$t" ]]; then
    kill_lost+=("$(lost "${before[@]}" -- "after_kill_$t" "killed_$t")")
  else
    kill_lost+=("$(lost "${before[@]}" -- "after_kill_$t")")
  fi
done
kill_leftovers=$(leftovers)

pair_whole=() pair_broken=() pair_status=() pair_lost=()
for t in $(seq 1 "$pairs"); do
  read -r -a before < <(tags)
  echo "pair $t" >"$c/notes.txt"
  env -u DISPLAY -u WAYLAND_DISPLAY -u KELDARA_SYSTEMDIR KELDARA_PREFIX="$prefix" \
    "$c/Program Files/Keldara/keldara" /s </dev/null >/dev/null 2>&1 & a=$!
  env -u DISPLAY -u WAYLAND_DISPLAY -u KELDARA_SYSTEMDIR KELDARA_PREFIX="$prefix" \
    "$c/Program Files/Keldara/keldara" /s </dev/null >/dev/null 2>&1 & b=$!
  sa=0 sb=0
  wait "$a" || sa=$?
  wait "$b" || sb=$?
  read -r whole broken < <(judge)
  pair_whole+=("$whole") pair_broken+=("$broken") pair_status+=("$sa/$sb")
  # Each run that ended with 0 made one set; one that found the other at work made none.
  made=()
  [[ $sa -eq 0 ]] && made+=("pair_$t")
  [[ $sb -eq 0 ]] && made+=("pair_$t")
  pair_lost+=("$(lost "${before[@]}" -- "${made[@]}")")
done

echo "kill -9 trials ($kills): whole sets after the next run: ${kill_whole[*]}"
echo "  sets not whole and not marked incomplete: ${kill_broken[*]}"
echo "  exit status of the run after the kill: ${kill_status[*]}"
echo "  trials that ended with fewer than 3 whole sets: $(printf '%s\n' "${kill_whole[@]}" | awk '$1 < 3' | wc -l)"
echo "  complete sets lost beyond the keep count's retirement: ${kill_lost[*]} (total $(printf '%s\n' "${kill_lost[@]}" | awk '{s += $1} END {print s + 0}'))"
echo "  temporary files left behind: $kill_leftovers"
echo "pairs at once ($pairs): whole sets after: ${pair_whole[*]}"
echo "  sets not whole and not marked incomplete: ${pair_broken[*]}"
echo "  exit statuses: ${pair_status[*]}"
echo "  pairs that left a set not whole and unmarked: $(printf '%s\n' "${pair_broken[@]}" | awk '$1 > 0' | wc -l)"
echo "  complete sets lost beyond the keep count's retirement: ${pair_lost[*]} (total $(printf '%s\n' "${pair_lost[@]}" | awk '{s += $1} END {print s + 0}'))"
