#!/usr/bin/env bash
# While another process holds the log open, a storing run does not change
# the log at all: a writer that keeps its own file offset (as a DOS program
# under an emulator does) would otherwise write its next line after a gap of
# NUL bytes. The counted head is remembered in ZRTSKIP.DAT and skipped, and
# removed by a later run that finds the log closed.
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/log_cut_support.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-held.XXXXXX")
writer=
cleanup() {
  [ -n "$writer" ] && kill "$writer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
wait_for() {
  for ((i = 0; i < 500; i++)); do
    [ -e "$1" ] && return 0
    sleep 0.01
  done
  fail "waited in vain for $1"
}

dir=$work/dir
fresh_work "$dir"
# 300 lines of 61 bytes: more than four blocks.
for ((i = 0; i < 300; i++)); do area_line AREA.OLD 1; done >"$dir/WM.LOG"

# The writer opens the log without O_APPEND, goes to its end, and writes
# one line there when told, at the offset it keeps.
python3 - "$dir/WM.LOG" "$work" <<'PY' &
import os, sys, time
log, work = sys.argv[1:3]
def wait(name):
    while not os.path.exists(os.path.join(work, name)):
        time.sleep(0.01)
fd = os.open(log, os.O_WRONLY)
os.lseek(fd, 0, os.SEEK_END)
open(os.path.join(work, 'open'), 'w').close()
wait('write')
os.write(fd, ('#    Conf: %-27s Toss: 1     Dupes: 0\r\n' % 'AREA.NEW').encode())
open(os.path.join(work, 'written'), 'w').close()
wait('close')
os.close(fd)
PY
writer=$!
wait_for "$work/open"
cp "$dir/WM.LOG" "$work/before"
store "$dir" "the run while the writer holds the log"
[ "$(echo_slots "$dir")" = "AREA.OLD=300" ] || fail "the first run stored '$(echo_slots "$dir")'"
touch "$work/write"
wait_for "$work/written"
if tr -d '\000' <"$dir/WM.LOG" | cmp -s - "$dir/WM.LOG"; then :; else
  fail "the writer's line landed after $(($(tr -cd '\000' <"$dir/WM.LOG" | wc -c))) NUL bytes"
fi
cmp -s "$work/before" <(head -c "$(stat -c %s "$work/before")" "$dir/WM.LOG") || fail "the run changed the log the writer held open"
[ -s "$dir/ZRTSKIP.DAT" ] || fail "no ZRTSKIP.DAT remembers the counted head"
echo "held open: the log was left as it was, its head remembered"

# Still held open: the next run counts the new line only.
store "$dir" "the second run while the writer holds the log"
[ "$(echo_slots "$dir")" = "AREA.NEW=1 AREA.OLD=300" ] || fail "the second run stored '$(echo_slots "$dir")'"

# Closed: a run finds it so and removes the counted head; nothing is left.
touch "$work/close"
wait "$writer"
writer=
store "$dir" "the run after the writer closed the log"
[ "$(echo_slots "$dir")" = "AREA.NEW=1 AREA.OLD=300" ] || fail "the last run stored '$(echo_slots "$dir")'"
[ ! -s "$dir/WM.LOG" ] || fail "the log closed was not emptied: $(stat -c %s "$dir/WM.LOG") bytes left"
[ ! -e "$dir/ZRTSKIP.DAT" ] || fail "ZRTSKIP.DAT is left after the log was emptied"
echo "log held open: ok"
