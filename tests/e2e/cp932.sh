#!/bin/bash
# Under Wine with code page 932: an output folder whose name ends in a double-
# byte character with 0x5C as its second byte (表 is 0x95 0x5C, ソ is 0x83 0x5C),
# given without a closing separator, is expanded into and grouped from itself;
# no folder or file is made beside it. The ja_JP Shift-JIS locale is generated
# into a folder of the test's own; Wine takes its ANSI code page from it.
#
# usage: cp932.sh EMULATOR VORNITH_EXE ACP_PROBE_EXE
# Exits 77 (skipped) when the code page cannot be had, saying why.
set -u
emulator=$1
exe=$(realpath "$2")
probe=$(realpath "$3")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

skip() { echo "SKIPPED: $*"; exit 77; }
command -v localedef >/dev/null || skip "localedef is missing (tools/install-deps installs it)"
mkdir "$work/locale" && localedef --no-warnings=ascii -i ja_JP -f SHIFT_JIS "$work/locale/ja_JP.SJIS" \
  > "$work/localedef.log" 2>&1
[ -f "$work/locale/ja_JP.SJIS/LC_CTYPE" ] ||
  skip "localedef made no ja_JP.SJIS locale: $(head -c 300 "$work/localedef.log")"
export LOCPATH=$work/locale
{ export LANG=ja_JP.SJIS LC_ALL=ja_JP.SJIS; } 2>/dev/null  # bash itself need not take it
acp=$("$emulator" "$probe" | tr -d '\r')
[ "$acp" = 932 ] || skip "Wine runs with code page '$acp', not 932, in the ja_JP.SJIS locale"
echo "Wine's ANSI code page: $acp"

# One name (F), extensions "" and E, one entry at 0x34 on a block of "payload".
archive() {
  printf 'HEADOPAQ\x3c\x00\x00\x00mid-opaque-bytes\x01\x00\x02\x00'
  printf 'F\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00E\x00\x00\x00TAIL'
  printf '\x00\x00\x01\x00\x3c\x00\x00\x00'
  printf '\x07\x00\x00\x00\x07\x00\x00\x00'
  printf 'block-opaque\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00payload'
}

failed=0
fail() { echo "FAILED ($label): $*"; failed=1; }

# Wine reads a host command line, and names host files, in UTF-8 whatever the
# locale: the folder is given as UTF-8 and the exe sees it in code page 932
# (`ansi`), as it prints it.
for label in hyou so; do
  case $label in
    hyou) folder='out表' ansi=$'out\x95\x5c' ;;
    so) folder='outソ' ansi=$'out\x83\x5c' ;;
  esac
  run=$work/$label
  mkdir "$run" && cd "$run" || exit 1
  archive > a.arc

  "$emulator" "$exe" /e a.arc "$folder" > "$work/expand.log" 2> "$work/expand.err"
  status=$?
  [ "$status" = 0 ] || fail "expand ended with status $status"
  # One line: the file inside the folder, the separator after the folder's name.
  line=$(tr -d '\r' < "$work/expand.log")
  case $line in
    *\\"$ansi"\\0034_F.E) ;;
    *) fail "expand printed: $(od -c "$work/expand.log" | head -n 5)" ;;
  esac
  # Nothing beside the folder: a.arc and one folder, holding the one file.
  beside=$(ls -A | LC_ALL=C sort | od -c)
  [ "$(ls -A | wc -l)" = 2 ] || fail "made beside the folder: $beside"
  made=$(find . -mindepth 1 -maxdepth 1 -type d)
  [ "$(echo "$made" | wc -l)" = 1 ] && [ -n "$made" ] || fail "no single folder made: $beside"
  [ "$(ls -A "$made")" = 0034_F.E ] || fail "the folder holds: $(ls -A "$made" | od -c)"
  [ "$(cat "$made/0034_F.E" 2>/dev/null)" = payload ] || fail "the file is not the block's bytes"
  echo "$label: expand made the folder $(printf %s "$made" | od -An -tx1) with 0034_F.E inside"

  # Group finds the file in the same folder, and the archive then holds the edit.
  printf 'edited in place' > "$made/0034_F.E"
  "$emulator" "$exe" /p a.arc "$folder" > "$work/group.log" 2> "$work/group.err"
  status=$?
  [ "$status" = 0 ] || fail "group ended with status $status"
  [ "$(tr -d '\r' < "$work/group.log")" = "$line" ] ||
    fail "group printed: $(od -c "$work/group.log" | head -n 5)"
  "$emulator" "$exe" /e a.arc check > /dev/null 2>&1
  [ "$(cat check/0034_F.E 2>/dev/null)" = "edited in place" ] || fail "the edit was not grouped"
  [ "$(ls -A | wc -l)" = 3 ] || fail "made beside the folders: $(ls -A | od -c)"
done

exit $failed
