#!/usr/bin/env bash
# While a storing run reads and empties the log, a second process keeps
# appending lines to it. Afterwards every appended line is either counted by
# the run (it shows in ZRTERROR.LST) or still in the log, never both and
# never neither, and nothing of the log that was there before is left.
set -euo pipefail
bin=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-append.XXXXXX")
appender=
cleanup() {
  [ -n "$appender" ] && kill "$appender" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# A history for the run to load and save.
printf 'AGREE\n' | "$bin" -R >/dev/null 2>&1 || true
for f in WMLOGHIS.DAT WMUPLHIS.DAT WMDNLHIS.DAT WMAKAHIS.DAT; do [ -f "$f" ] || : >"$f"; done

# The log as it was before the mail processor started its next run.
awk 'BEGIN { for (i = 0; i < 300000; i++) printf "#    Conf: OLD.%-23d Toss: 1     Dupe: 0\r\n", i % 300 }' >WM.LOG

# Each appended line is a start line with its number as the time stamp, 35 bytes.
(
  i=0
  while [ ! -e stop ]; do
    i=$((i + 1))
    printf 'Start Time : %020d\r\n' "$i" >>WM.LOG
  done
  echo "$i" >appended
) &
appender=$!
sleep 0.3

status=0
"$bin" -P -Q -E WM.LOG </dev/null >/dev/null 2>run.err || status=$?
sleep 0.3
touch stop
wait "$appender"
appender=
if [ "$status" -ne 0 ]; then
  echo "the run ended with exit code $status:"; cat run.err
  exit 1
fi

n=$(cat appended)
# A counted head shorter than a block stays, remembered in ZRTSKIP.DAT; the
# next pass skips it. What follows it is what the run left uncounted.
skip=0
[ -f ZRTSKIP.DAT ] && skip=$(awk '$1 == "head" { print $7; exit }' ZRTSKIP.DAT)
tail -c +$((${skip:-0} + 1)) WM.LOG >rest.log
if grep -q 'OLD\.' rest.log; then
  echo "lines read by the run are still in the log"; exit 1
fi

# The run listed the lines it read, 1..listed, in order; perhaps followed by
# one more it read only in part, whose heading holds what of the stamp it had.
listed=$(awk -v RS='\r\n' '
  BEGIN { sep = sprintf("%78s", ""); gsub(/ /, "-", sep) }
  NR % 2 == 1 { if ($0 == "" && done == 0) { done = 1; next } if ($0 != sep || done) { print "bad separator " NR > "/dev/stderr"; exit 1 } next }
  {
    stamp = substr($0, 17)
    if (substr($0, 1, 16) != "WildMail run at " || done) { print "bad heading " NR > "/dev/stderr"; exit 1 }
    if (length(stamp) == 20) {
      if (stamp + 0 != count + 1 || partial) { print "heading " NR " out of order" > "/dev/stderr"; exit 1 }
      count++
    } else {
      if (partial || stamp != substr(sprintf("%020d", count + 1), 1, length(stamp))) { print "bad partial heading" > "/dev/stderr"; exit 1 }
      partial = 1
    }
  }
  END { print count }' ZRTERROR.LST) || { echo "ZRTERROR.LST does not list the appended lines in order"; exit 1; }

# What is left: the rest of a line the run read in part, then whole lines up
# to the last one appended, none missing.
if [ -s rest.log ] && [ "$(tail -c 2 rest.log | od -An -tx1 | tr -d ' \n')" != 0d0a ]; then
  echo "the log does not end with a whole line"; exit 1
fi
awk -v n="$n" -v listed="$listed" '
  BEGIN { RS = "\n"; expect = listed + 1 }
  NR == 1 && (length($0) != 34 || $0 !~ /^Start Time : [0-9]+\r$/) {
    # The rest of a line read in part: of the last listed line (just its LF)
    # or of the next one.
    if ($0 == "") next
    want = sprintf("Start Time : %020d\r", expect)
    if (length($0) >= length(want) || substr(want, length(want) - length($0) + 1) != $0) {
      print "the log does not start with the rest of line " expect; bad = 1; exit
    }
    expect++; next
  }
  {
    if (length($0) != 34 || $0 !~ /^Start Time : [0-9]+\r$/) { print "unexpected line " NR ": " $0; bad = 1; exit }
    stamp = substr($0, 14, 20) + 0
    if (stamp != expect) {
      print "line " expect " is missing or out of order (found " stamp ")"; bad = 1; exit
    }
    expect = stamp + 1
  }
  END {
    if (bad) exit 1
    if (expect != n + 1) { print "the log ends at line " expect - 1 " of " n; exit 1 }
  }' rest.log
echo "appended $n lines; the run counted $listed, the rest stay in the log"
