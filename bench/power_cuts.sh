#!/usr/bin/env bash
# Power cuts at many points of a backup run, on the kernel's own FAT32 and ext4 drivers: the
# power cut test (tests/e2e/power_cut_test.cpp) with as many points as asked. A user-mode Linux
# guest with a FAT32 drive C: and a destination D: (FAT32, then ext4) holding three complete
# sets runs a fourth backup; the guest is killed from outside at POINTS moments spread over the
# run and at each of AFTER seconds after it ended (what the guest had not written to its disks
# is lost, as in a power cut), boots again without fsck, and checks the sets, /verify and the
# next run. Then the destination's disk fails as a whole mid-run (a pulled stick). It prints
# one line per cut, and per destination how many cuts lost a complete set (0 is right), left a
# set that claims to be complete but does not verify, made the kernel report a damaged disk,
# or were followed by a next run that did not exit 0 (0 each is right).
#
# usage: bench/power_cuts.sh TEST [POINTS] [AFTER]
#   TEST    the built test program (build/dev/tests/power_cut_test)
#   POINTS  cuts spread over the run (default 16); AFTER: seconds after it, comma-separated
#           (default 2,10,40)
# About a minute per cut on FAT32 (the desktop's mount option "flush" makes the kernel pause
# a tenth of a second after every file written), a third of that on ext4.
set -uo pipefail

test_program=${1:?usage: bench/power_cuts.sh TEST [POINTS] [AFTER]}
points=${2:-16}
after=${3:-2,10,40}
log=$(mktemp "${TMPDIR:-/tmp}/power-cuts-XXXXXX.log")

KELDARA_POWER_CUTS=$points KELDARA_POWER_CUTS_AFTER=$after "$test_program" --gtest_color=no >"$log" 2>&1
status=$?

grep -E '^(power cut|pulled disk)|^\[ +(OK|FAILED|SKIPPED) +\] .*PowerCut' "$log"
echo
awk '
  /^\[ RUN +\] .*\/Fat32/ { where = "FAT32" }
  /^\[ RUN +\] .*\/Ext4/ { where = "ext4" }
  /^power cut/ {
    cuts[where]++
    if ($0 !~ /lost 0;/) lost[where]++
    if ($0 ~ /kernel:/) damaged[where]++
    if ($0 !~ /next run 0;/) next_failed[where]++
    if ($0 !~ /verify (0|8); next run/ || $0 !~ /; verify 0$/ && $0 !~ /; verify 0;/) unverified[where]++
  }
  END {
    printf "%-6s %5s %12s %16s %14s %15s\n", "disk", "cuts", "lost a set", "did not verify", "disk damaged", "next run failed"
    for (w in cuts) printf "%-6s %5d %12d %16d %14d %15d\n", w, cuts[w], lost[w], unverified[w], damaged[w], next_failed[w]
  }' "$log"
echo "full log: $log"
exit "$status"
