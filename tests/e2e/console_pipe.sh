#!/usr/bin/env bash
# The console through pipes and files: the screen as text snapshots, keys
# from standard input, no terminal control ever written.
set -euo pipefail
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME EXPECTED_EXIT INPUT ARGS...: INPUT is printf'd into standard input.
run() {
  local name=$1 expected=$2 input=$3
  shift 3
  local rc=0
  printf "$input" | timeout 10 "$bin" "$@" >"$work/$name.out" 2>"$work/$name.err" || rc=$?
  [ "$rc" -eq "$expected" ] || fail "$name: exit $rc, expected $expected"
  if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$work/$name.out"; then
    fail "$name: a control character in standard output"
  fi
}

# The reset confirmation.
run agree 0 'AGREE\n' -R -Q
grep -qx ' values set to zero:' agree.out || fail "agree: the prompt is not in the output"
grep -qx 'AGREE' agree.out || fail "agree: the typed answer is not in the snapshot"
for f in WMLOGHIS.DAT:47318 WMUPLHIS.DAT:3234 WMDNLHIS.DAT:4774 WMAKAHIS.DAT:1694; do
  [ "$(stat -c %s "${f%%:*}" 2>/dev/null)" = "${f##*:}" ] || fail "agree: ${f%%:*} is not a fresh history file"
done
run agree_crlf 0 'AGREE\r\n' -R
run agree_no_newline 0 'AGREE' -R
run agree_trailing_blanks 0 'AGREE   \n' -R
run agree_edited 0 'AGRXE\033[D\033[DE\n' -R
run agree_inserted 0 'AGEE\033[D\033[D\033[2~R\n' -R
run agree_deleted 0 'AGRXEE\033[D\033[D\033[D\033[3~\n' -R
run refuse_empty_input 1 '' -R
run refuse_lower_case 1 'agree\n' -R
run refuse_leading_blank 1 ' AGREE\n' -R
run refuse_capital_only 1 'Agree\n' -R
run refuse_other_word 1 'NO\n' -R -Q
rc=0
timeout 10 "$bin" -R </dev/null >dev_null.out 2>&1 || rc=$?
[ "$rc" -eq 1 ] || fail "-R </dev/null: exit $rc, expected 1"

# Each wait gives one snapshot: the reset prompt's editor, then the early end.
[ "$(grep -c '^ Type AGREE if you wish to delete$' refuse_other_word.out)" -eq 2 ] ||
  fail "refuse_other_word: expected two snapshots"
# A snapshot is the rows without trailing blanks, then one empty line.
prompt=$' Type AGREE if you wish to delete\n all historic data files and\n want to create new ones with all\n values set to zero:\n'
printf '%s\n%sNO\n\n' "$prompt" "$prompt" >expected_refusal.out
cmp -s expected_refusal.out refuse_other_word.out || fail "refuse_other_word: snapshots differ"

# The help screen ends with exit code 0, also without any input.
run help 0 '\n' -?
head -1 help.out | grep -qx 'Tallyscribe for Wildmail 2.0x - Version 0.95' || fail "help: first line"
grep -qx 'press \[ENTER\] to continue' help.out || fail "help: last line"
grep -qx '  -E      search for errors' help.out || fail "help: trailing blanks are not trimmed"
run help_typed 0 'some text\n' -H
rc=0
timeout 10 "$bin" -? <&- >help_closed.out 2>&1 || rc=$?
[ "$rc" -eq 0 ] || fail "-? with standard input closed: exit $rc"
grep -q 'press \[ENTER\] to continue' help_closed.out || fail "help_closed: no help text"
run help_dev_null 0 '' -?

# An invalid option: the message in the snapshot, code page glyphs as UTF-8.
run invalid 1 '' -Z
[ "$(cat invalid.out)" = "Invalid option: Z" ] || fail "invalid: output '$(cat invalid.out)'"
run invalid_glyph 1 '' -═
grep -qx 'Invalid option: ═' invalid_glyph.out || fail "invalid_glyph: output '$(cat invalid_glyph.out)'"
[ ! -s invalid.err ] || fail "invalid: unexpected standard error: $(cat invalid.err)"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all console pipe checks passed"
