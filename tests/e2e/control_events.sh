#!/bin/bash
# Under Wine: Ctrl-C, Ctrl-Break, the console closed, logoff and shutdown, each sent
# before the directory write's signal hold begins, during it and after it is
# over, to a test build of the exe that stops at that point to be sent it.
# Ctrl-C comes as Wine's Ctrl-C comes, a SIGINT to the Wine process; the exe
# raises the others itself, as the system does. Each run must end and
# never hang; its directory must be wholly the old one when the event came
# before the hold, and otherwise wholly the new one, with every line printed
# and the exit code of Ctrl-C.
#
# usage: control_events.sh EMULATOR CONTROL_EVENTS_EXE
set -u
emulator=$1
exe=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# How long a run may take before it counts as hung, and a pause to reach.
limit=90
failed=0

le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
  $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }

# One name (F), extensions "" and B, `entries` entries all on one block;
# every 16th has an edited entry file in in/.
entries=1024
dir_size=$((52 + 8 * entries))
{
  printf "HEADOPAQ$(le32 $dir_size)mid-opaque-bytes\\x01\\x00\\x02\\x00"
  printf 'F\0\0\0\0\0\0\0\0\0\0\0B\0\0\0TAIL'
  entry="\\x00\\x00\\x01\\x00$(le32 $dir_size)"
  for ((i = 0; i < entries; ++i)); do printf "$entry"; done
  printf '\x07\0\0\0\x07\0\0\0block-opaque-24-bytes...payload'
} > old.arc
mkdir in
edited=0
for ((i = 0; i < entries; i += 16)); do
  printf 'edit %d' $i > "in/$(printf '%04X' $((52 + 8 * i)))_F.B"
  edited=$((edited + 1))
done

# A run left alone: the new directory, and the exit code a Ctrl-C gives.
cp old.arc g.arc
"$emulator" "$exe" /p g.arc in > plain.out 2> plain.err
status=$?
[ "$status" = 0 ] || { echo "FAILED: a plain group ended with status $status: $(cat plain.err)"; exit 1; }
[ "$(tr -d '\r' < plain.out | wc -l)" = $edited ] || { echo "FAILED: a plain group printed $(wc -l < plain.out) lines"; exit 1; }
head -c $dir_size g.arc > new.dir
head -c $dir_size old.arc > old.dir
cmp -s new.dir old.dir && { echo "FAILED: a plain group left the directory as it was"; exit 1; }
interrupted=$((0xC000013A & 255))  # STATUS_CONTROL_C_EXIT, as a Linux exit status holds it

# Waits up to `limit` seconds for `file` to appear while process `pid` lives.
await() {
  local file=$1 pid=$2
  for ((t = 0; t < limit * 10; ++t)); do
    [ -e "$file" ] && return 0
    kill -0 "$pid" 2> /dev/null || return 1
    sleep 0.1
  done
  return 1
}

for point in before during after; do
  for event in int break close logoff shutdown; do
    label="$point $event"
    row_failed=0
    fail() { echo "FAILED ($label): $*"; row_failed=1; failed=1; }
    cp old.arc g.arc
    rm -f paused arrived-in-hold
    raise=$event
    [ "$event" = int ] && raise=
    VORNITH_TEST_PAUSE=$point VORNITH_TEST_RAISE=$raise "$emulator" "$exe" /p g.arc in \
      > run.out 2> run.err &
    pid=$!
    if ! await paused $pid; then
      fail "the run never reached its pause"
    elif [ "$event" = int ]; then
      kill -INT $pid
    fi
    # Ended, or hung: a hung run is killed after the limit.
    for ((t = 0; t < limit * 10; ++t)); do
      kill -0 $pid 2> /dev/null || break
      sleep 0.1
    done
    if kill -0 $pid 2> /dev/null; then
      kill -KILL $pid
      fail "still running after $limit s: hung"
    fi
    wait $pid
    status=$?
    head -c $dir_size g.arc > now.dir
    if [ $point = before ]; then
      # Ended by the system's own default handler, whose exit code is Wine's
      # choice (0) or Windows' (that of Ctrl-C); the old directory shows that
      # it ended before the write.
      expected=old
      [ "$status" = $interrupted ] || [ "$status" = 0 ] || fail "ended with status $status: $(cat run.err)"
      cmp -s now.dir old.dir || fail "the directory is not wholly the old one"
    else
      [ "$status" = $interrupted ] || fail "ended with status $status, not $interrupted: $(cat run.err)"
      expected=new
      cmp -s now.dir new.dir || fail "the directory is not wholly the new one"
      lines=$(tr -d '\r' < run.out | wc -l)
      [ "$lines" = $edited ] || fail "$lines lines printed of $edited"
    fi
    if [ $point = during ] && [ ! -e arrived-in-hold ]; then
      fail "the event did not come during the hold"
    fi
    [ $row_failed = 0 ] && echo "$label: ended with status $status, the directory wholly $expected"
  done
done
exit $failed
