#!/bin/bash
# Races the Windows exe under Wine against a process that, from the Linux side,
# keeps exchanging the one folder level all entries go through (out/L) with a
# link to a folder outside (other/). Expand and group each run ROUNDS times
# while the exchange runs. Afterwards nothing in other/ may have been created
# or changed, and no byte of other/ may be in the archive.
#
# usage: race.sh EMULATOR VORNITH_EXE SOURCE_DIR [ROUNDS]
set -u
emulator=$1
exe=$(realpath "$2")
source=$(realpath "$3")
rounds=${4:-2}

work=$(mktemp -d)
exchanger=
cleanup() {
  if [ -n "$exchanger" ]; then kill "$exchanger" 2>/dev/null; wait "$exchanger" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

${CXX_FOR_HOST:-c++} -O2 -std=c++17 -I"$source" "$source/tests/e2e/race_helper.cpp" \
  "$source/tests/support/archive_builder.cpp" -o "$work/race_helper" || exit 1
cd "$work" || exit 1
./race_helper archive a.arc || exit 1

# other/ holds a file of the same name as each E entry, each with a mark that
# must never reach the archive; no F file exists there.
mkdir other
for name in $(./race_helper names); do
  printf 'OUTSIDE-MARK %s\n' "$name" > "other/$name"
done
snapshot() {
  (cd other && find . -printf '%p %y %s\n' | LC_ALL=C sort && find . -type f -print0 |
    LC_ALL=C sort -z | xargs -0 cat | md5sum)
}
before=$(snapshot)

vornith() { timeout 300 "$emulator" "$exe" "$@"; }

# The level and its files exist before the race starts; the link waits beside it.
vornith /e a.arc out > expand.log || { echo "first expand failed"; exit 1; }
ln -s ../other out/Lx

# The exchange must work here, or the race below would test nothing.
./race_helper exchange out/L out/Lx 2 || { echo "cannot exchange names here"; exit 1; }

# Stops the exchanger, which must still have been running, and puts the real
# folder back at out/L.
restore() {
  kill "$exchanger"
  wait "$exchanger" 2>/dev/null
  local status=$?
  exchanger=
  if [ "$status" != 143 ]; then echo "the exchanger stopped on its own"; exit 1; fi
  if [ -L out/L ]; then ./race_helper exchange out/L out/Lx 1 || exit 1; fi
}

failed=0
for round in $(seq 1 "$rounds"); do
  ./race_helper exchange out/L out/Lx 0 & exchanger=$!
  vornith /e a.arc out > expand.log
  expand_status=$?
  restore
  made=$(grep -vc "^Can't create file" expand.log)
  refused=$(grep -c "^Can't create file" expand.log)

  ./race_helper exchange out/L out/Lx 0 & exchanger=$!
  vornith /p a.arc out > group.log
  group_status=$?
  restore
  grouped=$(grep -c . group.log)
  marks=$(grep -ac "OUTSIDE-MARK" a.arc)

  after=$(snapshot)
  created=$(comm -13 <(echo "$before" | head -n -1 | sort) <(echo "$after" | head -n -1 | sort) | wc -l)
  echo "round $round: expand status $expand_status, $made files made, $refused refused;" \
    "group status $group_status, $grouped grouped; outside entries new or changed: $created;" \
    "outside contents same: $([ "$before" = "$after" ] && echo yes || echo no);" \
    "archive lines with the outside mark: $marks"
  if [ "$before" != "$after" ] || [ "$marks" != 0 ] || [ "$expand_status" != 0 ] ||
     [ "$group_status" != 0 ]; then
    failed=1
  fi
done
exit $failed
