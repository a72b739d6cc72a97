# shellcheck shell=bash
# Shared by the benchmark scripts (source it): the tree they copy, the clock and the median;
# the prefix of an unattended run and the sets it leaves. The scripts compare our copies with
# the shell's on the same tree, so both must make the same one.

# built_bench NAME PATH: the absolute path of the built benchmark program NAME at PATH. When it
# is not there, says how to build it and fails with status 2 (which ends a script under set -e).
built_bench() {
  if [[ ! -x $2 ]]; then
    echo "$1 not found at $2; build it with -DKELDARA_BENCH=ON" >&2
    return 2
  fi
  echo "$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
}

# make_tree DIR: 10,000 small files (0 to 8 KiB of text) in 100 folders under DIR/tree, one in
# ten of them two levels deeper, plus 8 files of 64 MiB of random bytes in DIR/big; about
# 550 MiB in all. The small files' lengths are the same on every call. Sets tree_files to the number
# of small files made.
make_tree() {
  local dir=$1 blob a b f i n folder
  # One text blob of 8 KiB; each small file takes a slice of a different length.
  blob=$(head -c 6144 /dev/urandom | base64 -w0)
  RANDOM=42
  tree_files=0
  for a in $(seq -w 1 10); do
    for b in $(seq -w 1 10); do
      folder=$dir/tree/d$a/sub$b
      [[ $b == 05 ]] && folder=$folder/deeper/still
      mkdir -p "$folder"
      for f in $(seq -w 1 100); do
        n=$(( (RANDOM * 32768 + RANDOM) % 8193 ))
        printf '%s' "${blob:0:n}" >"$folder/file$f.txt"
        tree_files=$((tree_files + 1))
      done
    done
  done
  mkdir -p "$dir/big"
  for i in 1 2 3 4 5 6 7 8; do
    head -c $((64 << 20)) /dev/urandom >"$dir/big/part$i.bin"
  done
}

# same_copy SOURCE COPY: ends the script when the folder COPY does not hold what SOURCE holds.
same_copy() {
  if ! diff -r "$1" "$2" >/dev/null; then
    echo "the copy in $2 differs from the folder $1" >&2
    exit 1
  fi
}

# Nanoseconds of the wall clock.
now_ns() { date +%s%N; }

# median N...: the middle value, or the mean of the two middle ones.
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# make_backup_prefix PREFIX PROGRAM: a prefix for the built program's unattended run, made anew:
# drive C: with the ten system files of a Windows 98 machine, PROGRAM installed as
# C:\Program Files\Keldara\keldara, and settings there that back up every system file,
# C:\notes.txt (which names the run that saved it) and the folder C:\Data (made empty, for the
# caller to fill) into C:\Backup, keeping 3 sets, at every start.
make_backup_prefix() {
  local prefix=$1 c=$1/drive_c f
  mkdir -p "$prefix/dosdevices" "$c/WINDOWS/SYSTEM" "$c/Program Files/Keldara" "$c/Data"
  ln -s ../drive_c "$prefix/dosdevices/c:"
  for f in Msdos.sys Command.com Io.sys Autoexec.bat Config.sys; do echo "contents of $f" >"$c/$f"; done
  for f in System.dat User.dat Protocol.ini System.ini Win.ini; do echo "contents of $f" >"$c/WINDOWS/$f"; done
  cp "$2" "$c/Program Files/Keldara/keldara"
  printf '[System]\r\nMsdos=1\r\nCommand=1\r\nIo=1\r\nAutoexec=1\r\nConfig=1\r\nSystem=1\r\nUser=1\r\nProtocol=1\r\nSystemIni=1\r\nWin=1\r\n[Files]\r\nFile 0=C:\\notes.txt\r\nchkFile 0=True\r\nCount= 0\r\n[Folders]\r\nFolder 0=C:\\Data\r\nchkFolder 0=True\r\nCount= 0\r\n[Startup]\r\nKeep=3\r\nDestination=C:\\Backup\r\nMode= 1\r\n' \
    >"$c/Program Files/Keldara/Backup.ini"
}

# set_tags DRIVE_C FILES: on one line, the run that made each of Backup 1..3 under
# DRIVE_C/Backup (its CustomFiles/notes.txt, blanks written as _), or "-" for a set that is
# missing, marked incomplete or without FILES files in CustomFolders/Data.
set_tags() {
  local n set
  for n in 1 2 3; do
    set="$1/Backup/Backup $n"
    if [[ -d $set && ! -e $set/.keldara_incomplete &&
          $(find "$set/CustomFolders/Data" -type f 2>/dev/null | wc -l) -eq $2 ]]; then
      tr ' ' _ <"$set/CustomFiles/notes.txt"
    else
      echo -
    fi
  done | tr '\n' ' '
  echo
}
