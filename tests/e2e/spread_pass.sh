#!/usr/bin/env bash
# A long log through the real executable: a quiet storing run (which counts
# the log in ranges on several processors) must leave the same history
# files and ZRTERROR.LST as a shown run (which reads it line after line),
# and as a quiet run held to one processor.
set -euo pipefail
bin=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-spread.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
cd "$work"

# About 6 MB: runs, packets, area lines over 300 areas (some named like free
# slots), outbound packets to 80 nodes; one error and one duplicate line.
awk 'BEGIN {
  srand(7); n = 0
  while (n < 110000) {
    printf "Start Time : %02d Dec 2026 01:02:03  (Wed)\r\n", 1 + n % 28; n++
    for (p = 0; p < 4; p++) {
      printf "+  %08X.PKT  -  %d bytes, created 01:02\r\n", n, int(rand() * 250000); n++
      printf "!  From: 2:%d/%d.0   To: 1:1/%d.0\r\n", 100 + int(rand() * 45), int(rand() * 9), int(rand() * 25); n++
      for (a = 0; a < 20; a++) {
        t = int(rand() * 300); tag = (t % 37 == 0 ? "TAGLINE." t : "AREA." t)
        line = sprintf("#    Conf: %s", tag); while (length(line) < 39) line = line " "
        printf "%sToss: %d \r\n", line, int(rand() * 120); n++
      }
      if (n > 50000 && n < 50030) { printf "   Writing to conference 042\r\n*  Error - 10200 writing\r\n   2 duplicates found\r\n"; n += 3 }
    }
    for (d = 0; d < 3; d++) { printf "  Packing mail for 2:%d/%d.0 (%d bytes)\r\n", 200 + int(rand() * 80), d, int(rand() * 99999); n++ }
  }
}' >WM.LOG
size=$(stat -c %s WM.LOG)
((size > 5000000)) || fail "the log is too short for ranges: $size bytes"

# A storing run on a copy of the log (which it empties) in a fresh history.
run() {  # run <directory> <command...>: the command gets the log as its last argument
  local dir=$1
  shift
  mkdir "$dir"
  cp WM.LOG "$dir/WM.LOG"
  (cd "$dir" && printf 'AGREE\n' | "$bin" -R >/dev/null 2>&1 || true
   "$@" "$work/$dir/WM.LOG" </dev/null >out.txt 2>&1) || fail "$* ended with exit code $?: $(cat "$dir/out.txt")"
}
run quiet "$bin" -P -Q -E
run shown "$bin" -P -E
[ ! -s quiet/WM.LOG ] || fail "the quiet storing run did not empty the log"
grep -q "AREA.17" quiet/WMLOGHIS.DAT || fail "the quiet run stored no area"
grep -q "Error 10200 in conf 042" quiet/ZRTERROR.LST || fail "the quiet run listed no error: $(cat quiet/ZRTERROR.LST)"
for f in WMLOGHIS.DAT WMUPLHIS.DAT WMDNLHIS.DAT WMAKAHIS.DAT ZRTERROR.LST; do
  cmp -s quiet/$f shown/$f || fail "$f differs between the quiet and the shown run"
done
if command -v taskset >/dev/null 2>&1; then
  cpu=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
  run single taskset -c "$cpu" "$bin" -P -Q -E
  for f in WMLOGHIS.DAT WMUPLHIS.DAT WMDNLHIS.DAT WMAKAHIS.DAT ZRTERROR.LST; do
    cmp -s quiet/$f single/$f || fail "$f differs between the quiet run and the one on one processor"
  done
fi

# Every area line naming an area of its own: far more distinct keys than a
# thread gathers before it hands them over, so the threads hand over within
# their ranges; free slots run out on the way (the rest go to the last slot).
awk 'BEGIN {
  for (n = 0; n < 300000; n++) {
    if (n % 40 == 0) printf "+  %08X.PKT  -  %d bytes\r\n!  From: 2:%d/1.0   To: 1:1/%d.0\r\n", n, n, n % 97, n % 31
    line = sprintf("#    Conf: %s", (n % 53 == 0 ? "TAGLINE." n : "AREA." n)); while (length(line) < 39) line = line " "
    printf "%sToss: %d \r\n", line, n % 70000
    if (n % 7 == 0) printf "  Packing mail for 3:%d/%d.0 (%d bytes)\r\n", n % 1000, n % 7, n
  }
}' >WM.LOG
rm -rf quiet shown
run quiet "$bin" -P -Q -E
run shown "$bin" -P -E
grep -q "AREA.17" quiet/WMLOGHIS.DAT || fail "the quiet run stored no area of the log of distinct areas"
for f in WMLOGHIS.DAT WMUPLHIS.DAT WMDNLHIS.DAT WMAKAHIS.DAT ZRTERROR.LST; do
  cmp -s quiet/$f shown/$f || fail "$f differs between the quiet and the shown run on the log of distinct areas"
done
echo "ok: $size bytes, the same history and error list either way; the same on $(stat -c %s WM.LOG) bytes of distinct areas"
