# shellcheck shell=bash
# Shared by the timing scripts (source it): the tree they copy, the clock and the median.
# The scripts compare our copies with the shell's on the same tree, so both must make the
# same one.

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
