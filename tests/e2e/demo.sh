#!/usr/bin/env bash
# The README's demo on the bundled sample log: the figures the sample must
# give appear on the status screen and in the files it writes.
set -euo pipefail
bin=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rc=0
P_ZRT=$bin DEMO_DIR=$work/demo bash "$src/scripts/demo.sh" </dev/null >"$work/out.txt" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || fail "demo exit $rc"
out=$work/out.txt

# Summary figures of one run over the sample on fresh history.
grep -q "│  Session │   1191 │    2884 │     739 │" "$out" || fail "Session row figures"
grep -q "│  Current │      0 │       0 │       0 │" "$out" || fail "Current row figures"
grep -q "│Total amount of received echomail   │" "$out" || fail "panel heading"
grep -q "│        2884135 bytes               │" "$out" || fail "received bytes"
grep -q "│           1191 messages            │" "$out" || fail "message count"
grep -q "│         739456 bytes               │" "$out" || fail "forwarded bytes"
grep -q "│   plain message text :  1452 bytes │" "$out" || fail "plain message size"
grep -q "│   complete ftsc size :  2421 bytes │" "$out" || fail "ftsc message size"
grep -q "│   messages:      3                 │" "$out" || fail "messages per day"
grep -q "│   kbytes  :      7                 │" "$out" || fail "kbytes per day"
grep -q "│write aka data - pls wait           │" "$out" || fail "save lines after the summary"

# Bytes of the log not yet counted: a counted head shorter than a block
# stays in the log, remembered in ZRTSKIP.DAT, and the next pass skips it.
uncounted() {
  local len=0
  [ -f "$1/ZRTSKIP.DAT" ] && len=$(awk '$1 == "head" { print $7; exit }' "$1/ZRTSKIP.DAT")
  echo $(($(stat -c %s "$1/WM.LOG") - ${len:-0}))
}
d=$work/demo
[ "$(uncounted "$d")" -eq 0 ] || fail "the log was not emptied"
for f in ZRTSTAT1.TIT ZRTSTAT1.AKA ZRTSTAT1.TAG ZRTSTAT1.UPL ZRTSTAT1.DNL; do
  [ -s "$d/$f" ] || fail "$f missing"
done
grep -q "Error 10200 in conf 042" "$d/ZRTERROR.LST" || fail "error list"
[ "$(tail -1 "$out")" = "$d/echo-page.html" ] || fail "the page's path is not the last line"
grep -q "1,191" "$d/echo-page.html" || fail "the page lacks the month's messages"
tr -d '\r' <"$d/ZRTSTAT1.TAG" | grep -q "total echomail msgs in the current month : @0F@    1191" ||
  fail "echo bulletin total"
# The history holds the session: a test run over nothing shows it as Current.
: >"$d/WM.LOG"
(cd "$d" && "$bin" -T </dev/null >"$work/second.txt") || fail "second run"
grep -q "│  Current │   1191 │    2884 │     739 │" "$work/second.txt" || fail "stored figures in the next run"

if [ "$failures" -ne 0 ]; then
  sed -n '1,200p' "$out"
  exit 1
fi
echo "demo: all checks passed"
