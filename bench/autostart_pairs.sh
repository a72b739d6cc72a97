#!/usr/bin/env bash
# Measures whether keldara-autostart commands started at the same moment on one prefix end in
# one consistent state, as a user meets it with a second terminal or a script: PAIRS times it
# starts "every" and "off" together (in alternating order) and waits for both, then compares the
# three things they change: Mode in section Startup of Backup.ini, the Run value "Keldara" in
# keldara.reg and the login entry in $XDG_CONFIG_HOME/autostart. A pair is consistent when the
# schedule is on (Mode not 0) with both the Run value and one login entry, or off (Mode 0) with
# neither. It prints the pairs, how many ended on and off, how many were inconsistent (0 is
# right) and every exit status other than 0.
#
# usage: bench/autostart_pairs.sh BUILD_APP_FOLDER [PAIRS]
#   BUILD_APP_FOLDER  the folder with the built keldara and keldara-autostart (build/app)
#   PAIRS             pairs of commands (default 400)
set -euo pipefail

built=$(cd "$1" && pwd)
pairs=${2:-400}

work=$(mktemp -d "${TMPDIR:-/tmp}/autostart-pairs-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
home=$work/home
app=$prefix/drive_c/Program\ Files/Keldara
mkdir -p "$prefix/dosdevices" "$app" "$home"
ln -s ../drive_c "$prefix/dosdevices/c:"
cp "$built/keldara" "$built/keldara-autostart" "$app/"
ln -s keldara "$app/Keldara.exe"
printf '[Startup]\r\nKeep=3\r\nDestination=C:\\Backup\r\nMode= 0\r\n' >"$app/Backup.ini"

command() {
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" KELDARA_PREFIX="$prefix" "$app/keldara-autostart" "$1" \
    </dev/null >/dev/null 2>>"$work/errors"
}

on=0 off=0 inconsistent=0 statuses=""
for t in $(seq 1 "$pairs"); do
  if ((t % 2)); then first=every second=off; else first=off second=every; fi
  command "$first" & a=$!
  command "$second" & b=$!
  sa=0 sb=0
  wait "$a" || sa=$?
  wait "$b" || sb=$?
  [[ $sa -eq 0 && $sb -eq 0 ]] || statuses+=" $t:$sa/$sb"
  mode=$(tr -d '\r' <"$app/Backup.ini" | awk -F= '/^\[/{s=$0} s=="[Startup]" && $1=="Mode"{gsub(/ /,"",$2); print $2}')
  value=0
  grep -q '^"Keldara"=' "$prefix/keldara.reg" 2>/dev/null && value=1
  entries=$(find "$home/.config/autostart" -name '*.desktop' 2>/dev/null | wc -l)
  if [[ ${mode:-0} != 0 && $value -eq 1 && $entries -eq 1 ]]; then
    on=$((on + 1))
  elif [[ ${mode:-0} == 0 && $value -eq 0 && $entries -eq 0 ]]; then
    off=$((off + 1))
  else
    inconsistent=$((inconsistent + 1))
    echo "pair $t ($first then $second): Mode=${mode:-none} Run value=$value login entries=$entries"
  fi
done

echo "pairs of every and off at once: $pairs"
echo "  ended switched on (Mode, Run value and login entry): $on"
echo "  ended switched off (none of them): $off"
echo "  inconsistent: $inconsistent"
echo "  exit statuses other than 0:${statuses:- none}"
if [[ -s $work/errors ]]; then
  echo "  messages on standard error:"
  sort "$work/errors" | uniq -c | sed 's/^/    /'
fi
