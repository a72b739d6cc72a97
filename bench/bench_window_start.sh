#!/usr/bin/env bash
# How long the window takes to come up: from starting the program to the window shown and
# painted, with a settings file of 1,000 files and 1,000 folders. Runs the program RUNS times
# on the offscreen platform and, where Xvfb is installed, on an X server, and prints each
# median in milliseconds.
#
#   bench/bench_window_start.sh build/bench/bench/bench_window_start [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/bench_support.sh
source "$here/bench_support.sh"
program=$(built_bench bench_window_start "${1:-}")
runs=${2:-11}

work=$(mktemp -d "${TMPDIR:-/tmp}/keldara-bench-XXXXXX")
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

prefix=$work/prefix
app="$prefix/drive_c/Program Files/Keldara"
mkdir -p "$prefix/dosdevices" "$app"
ln -s ../drive_c "$prefix/dosdevices/c:"
ln -s / "$prefix/dosdevices/z:"
cp "$program" "$app/keldara"
{
  printf '[Files]\r\n'
  for i in $(seq 0 999); do printf 'File %d=C:\\Documents\\Report %04d.doc\r\nchkFile %d=True\r\n' "$i" "$i" "$i"; done
  printf 'Count= 999\r\n[Folders]\r\n'
  for i in $(seq 0 999); do printf 'Folder %d=D:\\Work\\Project %04d\r\nchkFolder %d=False\r\n' "$i" "$i" "$i"; done
  printf 'Count= 999\r\n[Startup]\r\nKeep=3\r\nDestination=C:\\Backup\r\nMode= 2\r\nInterval=10\r\n'
} >"$app/Backup.ini"
sleep 2  # the settings file settled, as any file written before the last moments is

measure() {
  local times=() i
  for ((i = 0; i < runs; i++)); do
    times+=("$(KELDARA_PREFIX=$prefix KELDARA_BENCH_T0=$(now_ns) "$app/keldara" 2>/dev/null)")
  done
  echo "$1: median $(median "${times[@]}") ms over $runs runs (${times[*]})"
}

QT_QPA_PLATFORM=offscreen measure "offscreen"
if command -v Xvfb >/dev/null; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  DISPLAY=$display env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY bash -c "$(declare -f measure median now_ns); runs=$runs prefix='$prefix' app='$app' measure 'Xvfb'"
fi
