#!/usr/bin/env bash
# A storing run that stalls while it holds its lease on the log, with the
# mail processor waiting to append: the kernel breaks the lease after
# /proc/sys/fs/lease-break-time and lets the processor write. A lease that
# the kernel breaks is never followed by a cut: the counted head is
# remembered instead, and the appended line is counted by the next run.
# The stall is made with strace, which holds the run at the entry of its
# ftruncate for longer than the lease-break time (lowered for the test and
# put back on every way out).
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/log_cut_support.sh"
knob=/proc/sys/fs/lease-break-time
if ! command -v strace >/dev/null || ! strace -qq -o /dev/null true 2>/dev/null || ! [ -w "$knob" ]; then
  echo "needs strace and a writable $knob (root)" >&2
  exit 77
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-lease.XXXXXX")
saved=$(cat "$knob")
run=
cleanup() {
  echo "$saved" >"$knob"
  [ -n "$run" ] && kill "$run" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
echo 1 >"$knob"

dir=$work/dir
fresh_work "$dir"
for ((i = 0; i < 40; i++)); do area_line AREA.OLD 1; done >"$dir/WM.LOG"
ino=$(stat -c %i "$dir/WM.LOG")
(cd "$dir" && exec strace -f -qq -o /dev/null -e trace=ftruncate -e inject=ftruncate:delay_enter=4s \
  "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>"$work/err") &
run=$!
# The processor: once the run holds a lease on the log, it opens the log
# to append (and waits for the lease), then writes one line.
python3 - "$dir/WM.LOG" "$ino" <<'PY' || fail "the processor did not get to append"
import os, sys, time
log, ino = sys.argv[1], sys.argv[2]
deadline = time.time() + 30
while time.time() < deadline:
    with open('/proc/locks') as locks:
        if any(l.split()[1] == 'LEASE' and l.split()[5].endswith(':' + ino) for l in locks if len(l.split()) > 5):
            break
    time.sleep(0.005)
else:
    sys.exit(1)
began = time.time()
fd = os.open(log, os.O_WRONLY | os.O_APPEND)
os.write(fd, ('#    Conf: %-27s Toss: 1     Dupes: 0\r\n' % 'AREA.NEW').encode())
os.close(fd)
print('the processor waited %.2f s for the lease' % (time.time() - began))
PY
status=0
wait "$run" || status=$?
run=
[ "$status" -eq 0 ] || fail "the stalled run ended with $status: $(cat "$work/err")"
grep -q 'AREA.NEW' "$dir/WM.LOG" || fail "the line appended after the lease was broken is gone from the log ($(stat -c %s "$dir/WM.LOG") bytes left)"
(cd "$dir" && "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>"$work/err") || fail "the next run failed: $(cat "$work/err")"
[ "$(echo_slots "$dir")" = "AREA.NEW=1 AREA.OLD=40" ] || fail "the history holds '$(echo_slots "$dir")'"
[ ! -s "$dir/WM.LOG" ] && [ ! -e "$dir/ZRTSKIP.DAT" ] || fail "the next run did not empty the log"
echo "lease broken: no cut, the appended line counted by the next run"
echo "lease break: ok"
