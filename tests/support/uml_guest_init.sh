#!/bin/sh
# The first and only process of the user-mode Linux guest that uml_fat.cpp boots. The guest's
# root is the host's own file system (hostfs), so the host's programs and the test's files are
# at the same paths in here; what the guest writes there is what the test reads back.
#
# Everything it is told lies in its own folder (the folder of this copy of the script):
#   mounts          one line per disk it mounts: device, file system, mount point, options
#   runs            one line per run of steps: "root" or "user", then the steps' names
#   steps/NAME.sh   each step's command
# and everything it reports goes there too:
#   booted          written first: the kernel started this script
#   problem         why the guest could not prepare what the steps need (a module, a mount)
#   results/NAME.started              made as each step begins (a power cut is timed from it)
#   results/NAME.status, .out, .err   each step's exit status and output
#   finished        written last, after the disks were unmounted
# and the folder "shared" beside its own is what the steps left in the guest's shared folder.
# It always ends by powering the guest off, so the kernel on the host exits.
#
# Every process costs the guest a tenth of a second or more (each is a host process driven
# through ptrace), so steps run in a subshell of one shell per user rather than a shell each.
job=$(cd "$(dirname "$0")" && pwd)
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH LANG=C.UTF-8

# Runs the named steps in this shell's subshells: "init.sh --steps NAME...".
run_steps() {
  for name in "$@"; do
    : >"$job/results/$name.started"
    (cd / && . "$job/steps/$name.sh") </dev/null >"$job/results/$name.out" 2>"$job/results/$name.err"
    echo $? >"$job/results/$name.status"
  done
}
if [ "${1:-}" = --steps ]; then
  shift
  run_steps "$@"
  exit 0
fi

exec >"$job/init.log" 2>&1
echo booted >"$job/booted"
guest_user=1000
shared=$(dirname "$job")/shared

problem() {
  echo "$*" >>"$job/problem"
  echo "guest: $*"
}

prepare() {
  mount -t proc proc /proc || return 1
  # The host's /tmp may be where the test's files are: the guest's own scratch space is a
  # tmpfs inside the job folder, never over a folder of the host.
  mount -t tmpfs -o mode=1777 tmpfs "$job/guest-tmp" || return 1
  export GUEST_TMP="$job/guest-tmp"
  export GUEST_HOME="$GUEST_TMP/home" GUEST_ROOT_HOME="$GUEST_TMP/root"
  mkdir "$GUEST_HOME" "$GUEST_ROOT_HOME" && chown $guest_user:$guest_user "$GUEST_HOME" || return 1

  # The shared folder: hostfs gives all it makes the host's owner, so the guest user could not
  # write into a folder it had just made there. In here it is a tmpfs, which keeps owners; the
  # host's folder, reached through a bind mount, receives its contents at the end (and lends
  # what it holds from an earlier boot at the start, then the guest user's).
  mount --bind "$shared" "$job/shared-host" && mount -t tmpfs -o mode=0777 tmpfs "$shared" || return 1
  if [ -f "$job/shared-in" ]; then
    cp -R "$job/shared-host/." "$shared/" && chown -R $guest_user:$guest_user "$shared" || return 1
  fi

  modules=/usr/lib/uml/modules/$(uname -r)/kernel/fs
  # vfat, and the code page and character set its mounts use unless told otherwise.
  for module in fat/fat fat/vfat nls/nls_cp437 nls/nls_iso8859-1; do
    insmod "$modules/$module.ko" || { problem "insmod $modules/$module.ko failed"; return 1; }
  done

  while read -r device type point options; do
    mount -t "$type" -o "$options" "/dev/$device" "$point" ||
      { problem "mount -t $type -o $options /dev/$device $point failed"; return 1; }
  done <"$job/mounts"
  return 0
}

if prepare; then
  while read -r who names; do
    if [ "$who" = user ]; then
      HOME=$GUEST_HOME setpriv --reuid=$guest_user --regid=$guest_user --clear-groups -- sh "$job/init.sh" --steps $names
    else
      HOME=$GUEST_ROOT_HOME run_steps $names
    fi
  done <"$job/runs"
  cd /
  cp -R --remove-destination "$shared/." "$job/shared-host/" || problem "the shared folder could not be copied out"
  while read -r device type point options; do
    umount "$point" || problem "umount $point failed: a step left something open on it"
  done <"$job/mounts"
  echo finished >"$job/finished"
else
  [ -f "$job/problem" ] || problem "the guest could not be prepared (see init.log)"
fi
sync
poweroff -f
