#!/usr/bin/env bash
# The log pass through the real executable: a missing log stops the run
# before anything is saved, a storing run with -E writes ZRTERROR.LST and
# empties the log, -N keeps it.
set -euo pipefail
bin=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-logrun.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'AGREE\n' | "$bin" -R >/dev/null 2>&1 || true
for f in WMLOGHIS.DAT WMUPLHIS.DAT WMDNLHIS.DAT WMAKAHIS.DAT; do [ -f "$f" ] || : >"$f"; done
fail() { echo "$*"; exit 1; }

# A missing log: exit code 1, a message with the path and the reason, nothing written.
before=$(cat WM*.DAT | cksum)
status=0
"$bin" -P -Q -E "$work/nowhere/WM.LOG" </dev/null >/dev/null 2>err.txt || status=$?
[ "$status" -eq 1 ] || fail "a missing log ended with exit code $status"
grep -q "$work/nowhere/WM.LOG" err.txt || fail "the message does not name the log: $(cat err.txt)"
grep -q "No such file or directory" err.txt || fail "the message does not give the reason: $(cat err.txt)"
[ ! -e ZRTERROR.LST ] || fail "ZRTERROR.LST was written for a missing log"
[ "$(cat WM*.DAT | cksum)" = "$before" ] || fail "the history changed although the log was missing"

printf '%s\r\n' 'Start Time : 05 Mar 1994 03:12:45  (Sat)' '+  0000ABCD.PKT  -  512 bytes' \
  '!  From: 1:2/3.0   To: 1:2/4.0' '   Writing to conference 042' '*  Error - 10200 writing message header' \
  '   2 duplicates found' >WM.LOG
printf '%s\r\n' "$(printf '%78s' '' | tr ' ' -)" 'WildMail run at 05 Mar 1994 03:12:45' \
  'Error 10200 in conf 042' '      use wcrepair for rebuild and check free disk space.' \
  '2 duplicate messages in 0000ABCD.PKT' \
  'received from : 1:2/3.0 for 1:2/4.0 - please inform routing sysop.' '' >expected.lst

# -N: processed, listed, but the log stays.
"$bin" -P -Q -E -N WM.LOG </dev/null >/dev/null 2>err.txt || fail "the run with -N failed: $(cat err.txt)"
cmp -s expected.lst ZRTERROR.LST || fail "ZRTERROR.LST differs: $(od -c ZRTERROR.LST | head)"
[ "$(stat -c %s WM.LOG)" -gt 0 ] || fail "-N emptied the log"

# Bytes of the log not yet counted: a counted head shorter than a block
# stays in the log, remembered in ZRTSKIP.DAT, and the next pass skips it.
uncounted() {
  local len=0
  [ -f "$1/ZRTSKIP.DAT" ] && len=$(awk '$1 == "head" { print $7; exit }' "$1/ZRTSKIP.DAT")
  echo $(($(stat -c %s "$1/WM.LOG") - ${len:-0}))
}
# A storing run empties the log.
rm ZRTERROR.LST
"$bin" -P -Q -E WM.LOG </dev/null >/dev/null 2>err.txt || fail "the storing run failed: $(cat err.txt)"
cmp -s expected.lst ZRTERROR.LST || fail "ZRTERROR.LST differs after the storing run"
[ "$(uncounted .)" -eq 0 ] || fail "the storing run left $(uncounted .) bytes in the log"

# Without -E the list holds just its empty end line.
"$bin" -P -Q WM.LOG </dev/null >/dev/null 2>err.txt || fail "the run on an empty log failed: $(cat err.txt)"
[ "$(od -An -tx1 ZRTERROR.LST | tr -d ' \n')" = 0d0a ] || fail "ZRTERROR.LST is not one empty line"
echo "log pass runs: ok"
