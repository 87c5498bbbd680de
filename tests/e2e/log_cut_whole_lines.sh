#!/usr/bin/env bash
# A storing run counts and removes whole lines only: up to the last CR that
# another byte follows (with an LF right after it). A line the mail
# processor is still writing stays in the log, uncounted, for the next run;
# so does a line whose CR has come but not yet its LF.
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/log_cut_support.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-lines.XXXXXX")
appender=
cleanup() {
  [ -n "$appender" ] && kill "$appender" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The cases: what the log holds, what is added after the first run; how the
# log the first run leaves ends (its counted head, shorter than a block,
# may stay in front of it, remembered in ZRTSKIP.DAT and skipped), the
# slots after the first run and after the second.
# (printf -v: a command substitution would drop the last LF.)
conf='#    Conf: %-27s Toss: %-5s Dupes: 0\r\n'
printf -v a3 "$conf" AREA.A 3
printf -v b1 "$conf" AREA.B 1
printf -v c5 "$conf" AREA.C 5
printf -v cr4 '#    Conf: %-27s Toss: 4     Dupes: 0\r' CRONLY
half='#    Conf: HALFLINE'
printf -v rest '                    Toss: 2     Dupes: 0\r\n'
cases=(
  "a line half written|$a3$half|$rest|$half|AREA.A=3|AREA.A=3 HALFLINE=2"
  "a line cut between CR and LF|$b1$cr4|"$'\n'"$c5|$cr4|AREA.B=1|AREA.B=1 AREA.C=5 CRONLY=4"
  "only a half line|$half|$rest|$half||HALFLINE=2"
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r -d '' name log more left first slots < <(printf '%s' "$c") || true
  n=$((n + 1))
  dir=$work/case$n
  fresh_work "$dir"
  printf '%s' "$log" >"$dir/WM.LOG"
  store "$dir" "$name"
  [ "$(tail -c "${#left}" "$dir/WM.LOG")" = "$left" ] || fail "$name: the run left $(od -c "$dir/WM.LOG" | head -5)"
  [ "$(echo_slots "$dir")" = "$first" ] || fail "$name: the first run stored '$(echo_slots "$dir")', not '$first'"
  printf '%s' "$more" >>"$dir/WM.LOG"
  store "$dir" "$name"
  [ "$(echo_slots "$dir")" = "$slots" ] || fail "$name: the history holds '$(echo_slots "$dir")', not '$slots'"
  [ ! -s "$dir/WM.LOG" ] || fail "$name: the second run left $(od -c "$dir/WM.LOG" | head -3)"
  echo "$name: ok ($slots)"
done

# A log long enough for the quiet pass to be spread over threads: the
# spread pass too stops at the last whole line.
dir=$work/spread
fresh_work "$dir"
awk 'BEGIN { for (i = 0; i < 40000; i++) printf "#    Conf: %-27s Toss: 1     Dupes: 0\r\n", "AREA.BIG" }' >"$dir/WM.LOG"
printf '%s' "$half" >>"$dir/WM.LOG"
store "$dir" "a long log"
[ "$(tail -c "${#half}" "$dir/WM.LOG")" = "$half" ] || fail "a long log: the half line went"
[ "$(echo_slots "$dir")" = "AREA.BIG=40000" ] || fail "a long log: the run stored '$(echo_slots "$dir")'"
printf '%s' "$rest" >>"$dir/WM.LOG"
store "$dir" "a long log"
[ "$(echo_slots "$dir")" = "AREA.BIG=40000 HALFLINE=2" ] || fail "a long log: the next run stored '$(echo_slots "$dir")'"
echo "a long log (spread pass): ok"

# A From line takes its packet's size from the line before it: a packet
# line whose From line is still to come stays in the log with it, so that
# the next run books the packet's bytes.
dir=$work/packet
fresh_work "$dir"
printf -v packet '+  2E1F0A49.PKT  -  512 bytes, type 2+\r\n'
printf '%s%s' "$a3" "$packet" >"$dir/WM.LOG"
store "$dir" "a packet line alone"
[ "$(tail -c "${#packet}" "$dir/WM.LOG")" = "${packet%$'\n'}" ] || fail "a packet line alone: the run left $(od -c "$dir/WM.LOG" | head -5)"
printf '!  From: 2:246/1001.0   To: 2:246/1017.0\r\n' >>"$dir/WM.LOG"
store "$dir" "the From line after it"
[ "$(node_total "$dir" WMUPLHIS.DAT 40)/$(node_total "$dir" WMAKAHIS.DAT 20)" = 512/512 ] ||
  fail "a packet line, then its From line: the uplinks hold $(node_total "$dir" WMUPLHIS.DAT 40) bytes, the own addresses $(node_total "$dir" WMAKAHIS.DAT 20), not 512"
echo "a packet line whose From line is still to come: ok"

# A run that stores nothing counts the whole log, its last line unended
# (its slot shows in the export), and leaves the log as it is.
dir=$work/test-run
fresh_work "$dir"
printf "$conf"'%s' AREA.E 1 "#    Conf: HALF.TOO                  Toss: 7" >"$dir/WM.LOG"
cp "$dir/WM.LOG" "$work/before"
(cd "$dir" && "$bin" -T -Q --json="$work/test.json" WM.LOG </dev/null >/dev/null 2>&1) || fail "the test run failed"
grep -q '"HALF.TOO' "$work/test.json" || fail "the test run did not count the unended last line"
cmp -s "$dir/WM.LOG" "$work/before" || fail "the test run changed the log"
echo "a test run counts the whole log: ok"

# The mail processor writes each line in pieces (a part, the rest with
# its CR, the LF), a packet line, its From line and an area line for each
# packet, while storing runs follow one another.
dir=$work/race
fresh_work "$dir"
: >"$dir/WM.LOG"
python3 - "$dir/WM.LOG" "$work/stop" "$work/written" <<'PY' &
import os, random, sys, time
log, stop, written = sys.argv[1:4]
random.seed(19)
n = 0
while not os.path.exists(stop):
    n += 1
    for line in (('+  %08X.PKT  -  100 bytes, type 2+' % n).encode(),
                 b'!  From: 2:246/1001.0   To: 2:246/1017.0',
                 ('#    Conf: %-27s Toss: 1     Dupes: 0' % 'AREA.ONE').encode()):
        cut = random.randrange(1, len(line))
        for piece in (line[:cut], line[cut:] + b'\r', b'\n'):
            fd = os.open(log, os.O_WRONLY | os.O_APPEND)
            os.write(fd, piece)
            os.close(fd)
            time.sleep(random.choice((0, 0, 0.0005, 0.002)))
open(written, 'w').write(str(n))
PY
appender=$!
runs=0
for ((i = 0; i < 80; i++)); do
  store "$dir" "run $i while the processor writes"
  runs=$((runs + 1))
  sleep 0.0$((RANDOM % 3))
done
touch "$work/stop"
wait "$appender"
appender=
store "$dir" "the last run"
written=$(cat "$work/written")
[ "$(echo_slots "$dir")" = "AREA.ONE=$written" ] ||
  fail "$written packets of one message were written in pieces over $runs runs; the history holds '$(echo_slots "$dir")'"
[ "$(node_total "$dir" WMUPLHIS.DAT 40)/$(node_total "$dir" WMAKAHIS.DAT 20)" = "$((100 * written))/$((100 * written))" ] ||
  fail "$written packets of 100 bytes were written in pieces over $runs runs; the uplinks hold $(node_total "$dir" WMUPLHIS.DAT 40) bytes, the own addresses $(node_total "$dir" WMAKAHIS.DAT 20)"
echo "lines written in pieces: $runs runs, all $written packets counted once, no other slot"
echo "whole lines: ok"
