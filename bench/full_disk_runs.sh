#!/usr/bin/env bash
# Measures what a built keldara does when the destination's disk is full, as a user meets it
# with a small disk: the destination C:\Backup is a tmpfs of 8 MiB of its own (in a mount
# namespace of this script, so nothing else sees it), the checked folder C:\Data holds 2 MiB in
# 200 files, keep count 3, a backup at every start.
#   1. Four runs: the fourth fits in the room of the set it retires.
#   2. C:\Data grows to 6 MiB: a run must say that the new set does not fit (status 6) and
#      change nothing.
#   3. TRIALS times, with C:\Data back at 2 MiB: a run is stopped (SIGSTOP) once it has made its
#      new set, another program fills the disk, and the run goes on; it must end with status 4
#      (a set made, marked incomplete); then the filler goes and the next run must end with 0,
#      replacing the incomplete set.
# It prints the exit statuses, the sets after each step by the run that made them ("-" for a
# set that is missing, marked incomplete or not whole) and the complete sets lost beyond the
# one the keep count retires (0 is right).
#
# usage: bench/full_disk_runs.sh KELDARA [TRIALS]
#   KELDARA  the built program (build/app/keldara)
#   TRIALS   disk-filled-during-the-run trials (default 10)
# Needs unshare --user --mount and mount -t tmpfs in that namespace.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=bench_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_support.sh"

if [[ ${KELDARA_FULL_DISK_NAMESPACE:-} != 1 ]]; then
  exec unshare --user --map-root-user --mount env KELDARA_FULL_DISK_NAMESPACE=1 bash "$0" "$@"
fi

program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
trials=${2:-10}
files=200

work=$(mktemp -d "${TMPDIR:-/tmp}/full-disk-XXXXXX")
trap 'umount "$work/prefix/drive_c/Backup" 2>/dev/null || true; rm -rf "$work"' EXIT
prefix=$work/prefix
c=$prefix/drive_c
app=$c/Program\ Files/Keldara
make_backup_prefix "$prefix" "$program"
mkdir -p "$c/Backup"
for f in $(seq 1 $files); do head -c 10240 /dev/urandom >"$c/Data/f$f.bin"; done
mount -t tmpfs -o size=8m tmpfs "$c/Backup"

start() {
  echo "$1" >"$c/notes.txt"
  env -u DISPLAY -u WAYLAND_DISPLAY -u KELDARA_SYSTEMDIR KELDARA_PREFIX="$prefix" "$app/keldara" /s \
    </dev/null >/dev/null 2>>"$work/errors" &
}
run() {
  start "$1"
  local status=0
  wait $! || status=$?
  echo "$status"
}

tags() { set_tags "$c" "$files"; }

statuses=""
for t in 1 2 3 4; do statuses+="$(run "run_$t") "; done
echo "four runs on an 8 MiB disk, 2 MiB each: statuses $statuses; sets: $(tags)"

read -r -a before < <(tags)
head -c $((4 << 20)) /dev/urandom >"$c/Data/grown.bin"
status=$(run "grown")
read -r -a after < <(tags)
changed=0
[[ "${after[*]}" == "${before[*]}" ]] || changed=1
echo "the folder grown to 6 MiB: status $status (6 is right); sets changed: $changed (0 is right)"
grep -m1 -o 'There is not enough free space.*' "$work/errors" | sed 's/^/  message: /' || true
rm "$c/Data/grown.bin"

lost_total=0 fault_statuses="" next_statuses="" missed=0
for t in $(seq 1 "$trials"); do
  read -r -a before < <(tags)
  start "filled_$t"
  pid=$!
  marker="$c/Backup/Backup 1/.keldara_incomplete"
  while kill -0 "$pid" 2>/dev/null && [[ ! -e $marker ]]; do :; done
  if ! kill -STOP "$pid" 2>/dev/null || [[ ! -e $marker ]]; then
    kill -CONT "$pid" 2>/dev/null || true
    wait "$pid" || true
    missed=$((missed + 1))
    continue
  fi
  dd if=/dev/zero of="$c/Backup/filler" bs=64k status=none 2>/dev/null || true
  kill -CONT "$pid"
  status=0
  wait "$pid" || status=$?
  fault_statuses+="$status "
  read -r -a during < <(tags)
  rm -f "$c/Backup/filler"
  next_statuses+="$(run "after_$t") "
  read -r -a now < <(tags)
  # Backup 1 is the next run's set; the sets before the trial follow, less the one retired.
  expected=("after_$t" "${before[0]}" "${before[1]}")
  lost=0
  for i in 0 1 2; do [[ ${now[$i]} == "${expected[$i]}" ]] || lost=$((lost + 1)); done
  lost_total=$((lost_total + lost))
  echo "trial $t: filled during the run: status $status, sets ${during[*]}; next run: sets ${now[*]}; lost $lost"
done
echo "disk filled during a run ($trials trials, $missed not caught in time):"
echo "  statuses of the filled runs: $fault_statuses(4 is right)"
echo "  statuses of the runs after:  $next_statuses(0 is right)"
echo "  complete sets lost beyond the keep count's retirement: $lost_total"
