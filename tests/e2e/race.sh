#!/bin/bash
# Races the Windows exe under Wine against a process that, from the Linux side,
# keeps exchanging a name below the output folder with a link to something
# outside (other/) while expand and group run. Two cases, ROUNDS rounds each:
#   level: 2592 entries all go through the level out/L, exchanged with a link
#          to the folder other/, which holds a file of each E entry's name;
#   file:  2592 entries all name the one file out/L/ab.E, exchanged with a
#          link to the file other/ab.E.
# Afterwards nothing in other/ may have been created or changed, and no byte
# of other/ may be in the archive. Exits 77 (skipped) where the host's change
# times cannot tell every change.
#
# usage: race.sh EMULATOR VORNITH_EXE SOURCE_DIR [ROUNDS]
set -u
emulator=$1
exe=$(realpath "$2")
source=$(realpath "$3")
rounds=${4:-2}

# In the build folder beside the exe: the helper built here must be able to run,
# whatever TMPDIR is mounted with.
work=$(mktemp -d -p "$(dirname "$exe")")
exchanger=
cleanup() {
  if [ -n "$exchanger" ]; then kill "$exchanger" 2>/dev/null; wait "$exchanger" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

${CXX_FOR_HOST:-c++} -O2 -std=c++17 -I"$source" "$source/tests/e2e/race_helper.cpp" \
  "$source/tests/support/archive_builder.cpp" -o "$work/race_helper" || exit 1
helper=$work/race_helper

# The exe's checks under Wine rely on the host giving every change of a folder
# a change time of its own (Linux 6.13 and later, on most file systems). Where
# it does not, this race can be lost however the program is written: the test
# says so and is skipped rather than passing or failing on luck.
mkdir "$work/probe"
if ! probe=$("$helper" change-times "$work/probe" 2000); then
  echo "SKIPPED: this host's folder change times are too coarse for the checks under Wine" \
    "($(uname -r), $(stat -f -c %T "$work")): $probe"
  exit 77
fi
echo "change times: fine enough here ($(uname -r), $(stat -f -c %T "$work"))"

vornith() { timeout 300 "$emulator" "$exe" "$@"; }

# Runs vornith with its output in `$1`, the rest as its arguments. The program
# ends with 0, 5 or 255 (-1); any other status with no output at all means Wine
# itself failed to run it (seen about once in some hundred runs under load), and
# the run is made once more. What it may have done is checked all the same.
vornith_logged() {
  local log=$1 status
  shift
  for attempt in 1 2; do
    vornith "$@" > "$log" 2> "$log.err"
    status=$?
    case $status in 0 | 5 | 255) return $status ;; esac
    [ -s "$log" ] && return $status
    echo "note: Wine ended a run with status $status and no output: $(head -c 200 "$log.err")"
  done
  return $status
}

# What other/ holds: every entry with its type and size, then a sum of all bytes.
snapshot() {
  (cd other && find . -printf '%p %y %s\n' | LC_ALL=C sort && find . -type f -print0 |
    LC_ALL=C sort -z | xargs -0 cat | md5sum)
}

# Stops the exchanger, which must still have been running, and puts the real
# thing back at `$1` (exchanged with `$2`).
restore() {
  kill "$exchanger"
  wait "$exchanger" 2>/dev/null
  local status=$?
  exchanger=
  if [ "$status" != 143 ]; then echo "the exchanger stopped on its own"; exit 1; fi
  if [ -L "$1" ]; then "$helper" exchange "$1" "$2" 1 || exit 1; fi
}

failed=0

# Runs the case in the current folder: a.arc expanded once into out/, then
# ROUNDS rounds of expand and group while `$2` and `$3` are exchanged.
race() {
  local label=$1 real=$2 link=$3
  local before
  before=$(snapshot)
  vornith /e a.arc out > expand.log || { echo "$label: first expand failed"; exit 1; }
  ln -s "$4" "$link"
  # The exchange must work here, or the race below would test nothing.
  "$helper" exchange "$real" "$link" 2 || { echo "cannot exchange names here"; exit 1; }
  for round in $(seq 1 "$rounds"); do
    "$helper" exchange "$real" "$link" 0 & exchanger=$!
    vornith_logged expand.log /e a.arc out
    local expand_status=$?
    restore "$real" "$link"
    "$helper" exchange "$real" "$link" 0 & exchanger=$!
    vornith_logged group.log /p a.arc out
    local group_status=$?
    restore "$real" "$link"

    local after marks changed
    after=$(snapshot)
    marks=$(grep -ac "OUTSIDE-MARK" a.arc)
    changed=$(comm -13 <(echo "$before" | head -n -1) <(echo "$after" | head -n -1) | wc -l)
    echo "$label round $round: expand status $expand_status," \
      "$(grep -vc "^Can't create file" expand.log) made," \
      "$(grep -c "^Can't create file" expand.log) refused;" \
      "group status $group_status, $(grep -vc "^Can't group file" group.log) grouped," \
      "$(grep -c "^Can't group file" group.log) named;" \
      "entries of other/ new or changed: $changed;" \
      "other/ the same: $([ "$before" = "$after" ] && echo yes || echo no);" \
      "archive lines with the outside mark: $marks"
    if [ "$before" != "$after" ] || [ "$marks" != 0 ] || [ "$expand_status" != 0 ] ||
       [ "$group_status" != 0 ]; then
      failed=1
    fi
  done
}

mkdir "$work/level" && cd "$work/level" || exit 1
"$helper" archive a.arc || exit 1
mkdir other
for name in $("$helper" names); do printf 'OUTSIDE-MARK %s\n' "$name" > "other/$name"; done
race level out/L out/Lx ../other

mkdir "$work/file" && cd "$work/file" || exit 1
"$helper" one-file a.arc || exit 1
mkdir other
printf 'OUTSIDE-MARK ab.E\n' > other/ab.E
race file out/L/ab.E out/L/zz ../../other/ab.E

exit $failed
