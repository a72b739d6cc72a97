#!/usr/bin/env bash
# The start a login makes when no backup is due: "Keldara.exe /s" with the schedule "every 5
# days" and the last backup today (nothing is read but the settings, nothing is written), and
# with "every 30000 starts" at start 3 (the start is counted: Count written), each against
# /bin/true. Each round runs every program BATCH times in a row; the figure is the median of
# the rounds' mean times, and the peak resident memory of one run (/usr/bin/time -f %M).
# With a display (QT_QPA_PLATFORM=offscreen stands for a login session's) as without one: the
# program must not load the window's toolkit either way.
#
#   bench/start_nothing_due.sh build/bench/app [ROUNDS] [BATCH]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/bench_support.sh
source "$here/bench_support.sh"
built=${1:?usage: bench/start_nothing_due.sh <build>/app [ROUNDS] [BATCH]}
program=$(built_bench keldara "$built/keldara")
rounds=${2:-15}
batch=${3:-20}
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed for the peak memory (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/keldara-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
make_backup_prefix "$prefix" "$program"
app="$prefix/drive_c/Program Files/Keldara"
cp "$(dirname "$program")/keldara-window.so" "$app/"
ln -s keldara "$app/Keldara.exe"
today=$(date +%Y%m%d)
settings="$app/Backup.ini"
base=$(sed 's/^Mode= 1\r$//' "$settings")

# schedule KIND: the settings of that schedule, nothing due.
schedule() {
  case $1 in
    days) printf '%s\r\nMode= 3\r\nInterval=5\r\nDate=%s\r\n' "$base" "$today" >"$settings" ;;
    starts) printf '%s\r\nMode= 2\r\nInterval=30000\r\nCount=3\r\n' "$base" >"$settings" ;;
  esac
}

# mean_ms COMMAND...: the mean milliseconds of one run of COMMAND over a batch.
mean_ms() {
  local t0 t1 i
  t0=$(now_ns)
  for ((i = 0; i < batch; i++)); do "$@" </dev/null >/dev/null 2>&1; done
  t1=$(now_ns)
  awk -v d=$((t1 - t0)) -v n="$batch" 'BEGIN {printf "%.2f", d / n / 1e6}'
}

# peak_kib COMMAND...: the peak resident memory of one run, in KiB.
peak_kib() { /usr/bin/time -f %M "$@" </dev/null 2>&1 >/dev/null | tail -1; }

# As the login entry names it, without the entry's env in front: only the program is timed.
run_keldara() { KELDARA_PREFIX=$prefix "$app/Keldara.exe" /s; }

measure() {
  local label=$1 kind=$2 truth=() ours=() i peak
  schedule "$kind"
  run_keldara >/dev/null 2>&1 || { echo "keldara /s failed on $label" >&2; exit 1; }
  [[ -e $prefix/drive_c/Backup ]] && { echo "a backup was made on $label: the schedule was due" >&2; exit 1; }
  for ((i = 0; i < rounds; i++)); do
    # Turn about, so that neither always runs on a warmer machine.
    if ((i % 2)); then
      ours+=("$(mean_ms run_keldara)")
      truth+=("$(mean_ms /bin/true)")
    else
      truth+=("$(mean_ms /bin/true)")
      ours+=("$(mean_ms run_keldara)")
    fi
    schedule "$kind"  # "every 30000 starts" counted up meanwhile
  done
  local t k
  t=$(median "${truth[@]}")
  k=$(median "${ours[@]}")
  peak=$(KELDARA_PREFIX=$prefix peak_kib "$app/Keldara.exe" /s)
  printf '%-44s keldara %6.2f ms  /bin/true %5.2f ms  ratio %.2f  peak %5.2f MiB (/bin/true %.2f MiB)\n' \
    "$label" "$k" "$t" "$(awk -v a="$k" -v b="$t" 'BEGIN {print a / b}')" \
    "$(awk -v m="$peak" 'BEGIN {print m / 1024}')" "$(awk -v m="$(peak_kib /bin/true)" 'BEGIN {print m / 1024}')"
}

echo "Start with nothing due: median of $rounds rounds of $batch runs each"
(
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
  export -f run_keldara
  measure "every 5 days, done today, no display" days
  measure "every 30000 starts, start 3, no display" starts
  export QT_QPA_PLATFORM=offscreen
  measure "every 5 days, done today, a display" days
  measure "every 30000 starts, start 3, a display" starts
)
