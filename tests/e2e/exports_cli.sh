#!/usr/bin/env bash
# The long options as a user meets them: --help and --version touch nothing
# and draw nothing; --json/--csv/--html alone read the stored history and
# touch nothing else; with a run they hold the tables as the run leaves
# them; failures give a message and exit 1 and leave no output file; a run
# that resets writes none; wrong long options are invalid options.
set -euo pipefail
bin=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The listing of a directory with sizes, modes and modification times.
state() { (cd "$1" && find . -mindepth 1 -printf '%p %s %m %T@\n' | sort); }
fresh() {  # a directory with empty history files, dated in November 2026
  rm -rf "$1" && mkdir -p "$1"
  (cd "$1" && printf 'AGREE\n' | "$bin" -R -Q >/dev/null)
  touch -d '2026-11-20 10:00' "$1/WMLOGHIS.DAT"
}
json_get() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))" "$@"; }

# --version and --help: plain text on standard output, exit 0, nothing touched.
d=$work/plain && mkdir -p "$d"
out=$(cd "$d" && "$bin" --version) && rc=0 || rc=$?
[ "$rc" -eq 0 ] || fail "--version exit $rc"
[ "$out" = "p_zrt (Tallyscribe) 0.95" ] || fail "--version printed '$out'"
(cd "$d" && "$bin" --help >"$work/help.txt") && rc=0 || rc=$?
[ "$rc" -eq 0 ] || fail "--help exit $rc"
head -1 "$work/help.txt" | grep -qx "Tallyscribe for Wildmail 2.0x - Version 0.95" || fail "--help title"
for line in "  p_zrt [options] [logfile path]" "  -?      display this help text" "  -E      search for errors" \
  "  --json=FILE    write the history as JSON to FILE" "  --csv=FILE     write the history as CSV to FILE" \
  "  --html=FILE    write the history as an HTML page to FILE" "  --version      display the version and exit"; do
  grep -qxF -- "$line" "$work/help.txt" || fail "--help lacks the line '$line'"
done
grep -q "press \[ENTER\]" "$work/help.txt" && fail "--help asks for ENTER"
LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$work/help.txt" && fail "--help output holds control codes"
[ -z "$(ls -A "$d")" ] || fail "--help/--version left files: $(ls -A "$d")"
# On a terminal too: no screen is drawn (no escape sequence at all), no key waited for.
(cd "$d" && timeout 20 script -qec "$bin -P --help -Q" /dev/null </dev/null >"$work/tty.txt") || fail "--help on a terminal"
LC_ALL=C grep -q $'\x1b' "$work/tty.txt" && fail "--help on a terminal sent escape sequences"
grep -q "command overview:" "$work/tty.txt" || fail "--help on a terminal printed no help"
[ -z "$(ls -A "$d")" ] || fail "--help with DOS options left files: $(ls -A "$d")"

# Wrong long options are invalid options: exit 1, nothing created.
for bad in --x --json --json= --csv --html=  --export=xml --HELP --help=x --versions --jsonx=a; do
  (cd "$d" && "$bin" "$bad" </dev/null >"$work/bad.txt" 2>&1) && rc=0 || rc=$?
  [ "$rc" -eq 1 ] || fail "$bad: exit $rc"
  grep -q "Invalid option: " "$work/bad.txt" || fail "$bad: no invalid-option message"
  [ -z "$(ls -A "$d")" ] || { fail "$bad left files: $(ls -A "$d")"; rm -rf "${d:?}"/*; }
done
# An invalid DOS letter beside a valid long option is still invalid.
(cd "$d" && "$bin" --json=x.json -Z </dev/null >"$work/bad.txt" 2>&1) && rc=0 || rc=$?
[ "$rc" -eq 1 ] && grep -q "Invalid option: Z" "$work/bad.txt" || fail "-Z beside --json: exit $rc"
[ -z "$(ls -A "$d")" ] || fail "-Z beside --json left files"

# Alone, without history: message, exit 1, no file created at all.
d=$work/none && mkdir -p "$d"
(cd "$d" && "$bin" --json=a.json --html=a.html 2>"$work/err.txt" >/dev/null) && rc=0 || rc=$?
[ "$rc" -eq 1 ] || fail "outputs without history: exit $rc"
grep -q "WMLOGHIS.DAT" "$work/err.txt" || fail "outputs without history: message '$(cat "$work/err.txt")'"
[ -z "$(ls -A "$d")" ] || fail "outputs without history left files: $(ls -A "$d")"

# Alone, with a damaged history (one file of the wrong size): the same, nothing changed.
d=$work/damaged && fresh "$d"
head -c 3000 "$d/WMUPLHIS.DAT" >"$d/x" && mv "$d/x" "$d/WMUPLHIS.DAT"
before=$(state "$d")
(cd "$d" && "$bin" --json=a.json --csv=a.csv 2>"$work/err.txt" >/dev/null) && rc=0 || rc=$?
[ "$rc" -eq 1 ] || fail "damaged history: exit $rc"
grep -q "WMUPLHIS.DAT" "$work/err.txt" || fail "damaged history: message '$(cat "$work/err.txt")'"
[ "$(state "$d")" = "$before" ] || fail "damaged history: files changed or left behind"
# A run with a damaged history writes no output either.
(cd "$d" && "$bin" -Q --json=a.json </dev/null >/dev/null 2>&1) && rc=0 || rc=$?
[ "$rc" -eq 1 ] && [ ! -e "$d/a.json" ] || fail "run on a damaged history: exit $rc, output left"

# Alone: reads the history and touches no other file (no log pass, no save,
# no error list), even with a log there; the outputs replace older ones and
# keep their permission bits; no new file is left beside them.
d=$work/alone && fresh "$d"
cp "$src/sample/WM.LOG" "$d/WM.LOG"
echo old >"$d/a.json" && chmod 640 "$d/a.json"
ln -s real.csv "$d/link.csv" && echo old >"$d/real.csv"
before=$(state "$d" | grep -v -e a.json -e real.csv)
(cd "$d" && "$bin" --json=a.json --csv=link.csv --html=a.html </dev/null >"$work/out.txt" 2>&1) && rc=0 || rc=$?
[ "$rc" -eq 0 ] || fail "alone: exit $rc: $(cat "$work/out.txt")"
[ -s "$work/out.txt" ] && fail "alone: printed '$(cat "$work/out.txt")'"
[ "$(state "$d" | grep -v -e a.json -e a.html -e real.csv)" = "$before" ] || fail "alone: other files changed"
[ "$(stat -c %a "$d/a.json")" = 640 ] || fail "alone: the replaced file lost its mode"
[ -L "$d/link.csv" ] && head -1 "$d/real.csv" | grep -q "^table,slot,key,month,value" || fail "alone: symlink not written through"
[ "$(json_get "$d/a.json" 'd["monthInProgress"]')" = 2026-11 ] || fail "alone: month in progress"
[ "$(json_get "$d/a.json" 'len(d["echo"])')" = 0 ] || fail "alone: empty history lists areas"
ls -A "$d" | grep -q -e '\.new-' && fail "alone: temporary file left: $(ls -A "$d")"

# With a run: the tables as the run leaves them; -P in December after a
# November history rolls over, so December is the month in progress.
d=$work/run && fresh "$d"
cp "$src/sample/WM.LOG" "$d/WM.LOG" && touch -d '2026-12-02 06:00' "$d/WM.LOG"
(cd "$d" && "$bin" -P -Q -F --json=r.json --csv=r.csv --html=r.html </dev/null >/dev/null 2>"$work/err.txt") && rc=0 || rc=$?
[ "$rc" -eq 0 ] || fail "run: exit $rc: $(cat "$work/err.txt")"
[ "$(json_get "$d/r.json" 'd["monthInProgress"]')" = 2026-12 ] || fail "run: month in progress after the rollover"
[ "$(json_get "$d/r.json" 'sum(e["values"][12] for e in d["echo"])')" = 1191 ] || fail "run: session counts not in the JSON"
[ "$(json_get "$d/r.json" 'sum(e["values"][12] for e in d["uplink"])')" = 2884135 ] || fail "run: uplink bytes"
[ "$(json_get "$d/r.json" 'd["historyDate"]')" = "$(date -r "$d/WMLOGHIS.DAT" +%Y-%m-%dT%H:%M:%S)" ] ||
  fail "run: historyDate is not the saved history's time"
[ -s "$d/WM.LOG" ] && fail "run: log not emptied"
[ -s "$d/ZRTSTAT1.TAG" ] || fail "run: bulletins missing"
grep -q "1191" "$d/r.html" || fail "run: page lacks the month's messages"
# The same outputs alone afterwards give the same JSON (the stored state).
(cd "$d" && "$bin" --json=again.json) || fail "alone after the run"
cmp -s "$d/r.json" "$d/again.json" || fail "alone after the run differs from the run's output"

# -T: the tables of the run, nothing stored; the month is the history's (no save).
d=$work/test && fresh "$d"
cp "$src/sample/WM.LOG" "$d/WM.LOG"
(cd "$d" && "$bin" -T -Q --json=t.json </dev/null >/dev/null 2>&1) || fail "-T with --json"
[ "$(json_get "$d/t.json" 'sum(e["values"][12] for e in d["echo"])')" = 1191 ] || fail "-T: counts of the run"
[ -s "$d/WM.LOG" ] || fail "-T emptied the log"

# FILE -: the JSON alone on standard output, the screen's snapshots on standard error.
d=$work/stdout && fresh "$d"
cp "$src/sample/WM.LOG" "$d/WM.LOG"
(cd "$d" && "$bin" -P --json=- </dev/null >"$work/stdout.json" 2>"$work/stderr.txt") && rc=0 || rc=$?
[ "$rc" -eq 0 ] || fail "--json=-: exit $rc"
python3 -c "import json,sys; json.load(open(sys.argv[1]))" "$work/stdout.json" || fail "--json=-: stdout is not JSON alone"
grep -q "ECHOMAIL" "$work/stderr.txt" || fail "--json=-: no screen snapshot on standard error"
# On a terminal as well: standard output holds the CSV and no escape sequence.
d=$work/stdout_tty && fresh "$d"
(cd "$d" && timeout 20 script -qec "$bin -Q --csv=- 2>/dev/null" /dev/null </dev/null >"$work/tty.csv") || fail "--csv=- on a terminal"
LC_ALL=C grep -q $'\x1b' "$work/tty.csv" && fail "--csv=- on a terminal: escape sequences on standard output"
grep -q "^table,slot,key,month,value" "$work/tty.csv" || fail "--csv=- on a terminal: no CSV"

# A FILE that cannot be written: its name in the message, exit 1; the run's
# other work done and its other files kept.
d=$work/unwritable && fresh "$d"
cp "$src/sample/WM.LOG" "$d/WM.LOG"
mkdir "$d/adir"
(cd "$d" && "$bin" -P -Q -F --json=/nonexistent/dir/x.json --csv=ok.csv --html=adir </dev/null >/dev/null \
  2>"$work/err.txt") && rc=0 || rc=$?
[ "$rc" -eq 1 ] || fail "unwritable: exit $rc"
grep -q "/nonexistent/dir/x.json" "$work/err.txt" || fail "unwritable: message lacks the path: $(cat "$work/err.txt")"
grep -q "adir" "$work/err.txt" || fail "unwritable: message lacks the directory given as FILE"
[ -s "$d/ok.csv" ] || fail "unwritable: the other output was not written"
[ -s "$d/WM.LOG" ] && fail "unwritable: the run did not empty the log"
[ -s "$d/ZRTSTAT1.TAG" ] || fail "unwritable: no bulletins"
(cd "$d" && "$bin" --json=-) | python3 -c "import json,sys; d=json.load(sys.stdin); sys.exit(0 if sum(e['values'][12] for e in d['echo'])==1191 else 1)" ||
  fail "unwritable: the history was not saved"
[ -z "$(ls -A "$d/adir")" ] || fail "unwritable: something left in the directory"
if [ -w /dev/full ]; then
  (cd "$d" && "$bin" --csv=/dev/full 2>"$work/err.txt") && rc=0 || rc=$?
  [ "$rc" -eq 1 ] && grep -q "/dev/full" "$work/err.txt" || fail "full device: exit $rc, '$(cat "$work/err.txt")'"
fi

# An output never replaces a history file or the log, not even through a link.
d=$work/guard && fresh "$d"
cp "$src/sample/WM.LOG" "$d/WM.LOG"
ln -s WMUPLHIS.DAT "$d/up.link"
before=$(state "$d")
# Nor a file that a save keeps while it is in flight: a commit record that
# is not one would stop every later run.
for target in WMLOGHIS.DAT up.link ZRTCOMIT.DAT ZRTCOMIT.TMP ZRTSKIP.DAT WMUPLHIS.DAT.new ../guard/ZRTCOMIT.DAT; do
  (cd "$d" && "$bin" --csv="$target" 2>"$work/err.txt") && rc=0 || rc=$?
  [ "$rc" -eq 1 ] && grep -q "$target" "$work/err.txt" || fail "--csv=$target alone: exit $rc"
done
# Alone, WM.LOG of the working directory is the log: by any spelling, a
# link or a hard link to it. The files of a save in flight by their
# patterns (ZRTCOMIT.*, ZRTSKIP.*, *.new, the archive and its journals),
# and the new version beside where a history link leads.
mkdir -p "$work/guard_real" && mv "$d/WMAKAHIS.DAT" "$work/guard_real/AKA.DAT"
ln -s ../guard_real/AKA.DAT "$d/WMAKAHIS.DAT"
ln -s WM.LOG "$d/log.link" && ln "$d/WM.LOG" "$d/log.hard"
before=$(state "$d") && before_real=$(state "$work/guard_real")
for target in WM.LOG ./WM.LOG "$d/WM.LOG" ../guard/WM.LOG log.link log.hard ZRTCOMIT.OLD zrtskip.dat ZRTSKIP.BAK \
  ZRTARCH.DB ZRTARCH.DB-journal zrtarch.db-wal counts.new WMLOGHIS.DAT.NEW ../guard_real/AKA.DAT ../guard_real/AKA.DAT.new; do
  (cd "$d" && timeout 20 "$bin" --json="$target" 2>"$work/err.txt") && rc=0 || rc=$?
  [ "$rc" -eq 1 ] && grep -qF -- "$target" "$work/err.txt" || fail "--json=$target alone: exit $rc, '$(cat "$work/err.txt")'"
done
[ "$(state "$work/guard_real")" = "$before_real" ] || fail "an output replaced where a history link leads"
(cd "$d" && "$bin" -Q --json=WM.LOG --html=./WMAKAHIS.DAT </dev/null >/dev/null 2>"$work/err.txt") && rc=0 || rc=$?
[ "$rc" -eq 1 ] && grep -q "WM.LOG" "$work/err.txt" && grep -q "WMAKAHIS.DAT" "$work/err.txt" ||
  fail "outputs onto the log and a history file in a run: exit $rc, '$(cat "$work/err.txt")'"
[ "$(state "$d")" = "$before" ] || fail "an output replaced the history or the log"

# No output from a run that resets or ends at the reset prompt.
d=$work/reset && fresh "$d"
(cd "$d" && printf 'AGREE\n' | "$bin" -R -Q --json=r.json >/dev/null) || fail "reset with --json"
[ -e "$d/r.json" ] && fail "a reset wrote an output"
d=$work/first && mkdir -p "$d"
(cd "$d" && "$bin" -Q --json=f.json </dev/null >/dev/null 2>&1) && rc=0 || rc=$?
[ "$rc" -eq 1 ] || fail "first run (refused reset): exit $rc"
[ -e "$d/f.json" ] && fail "a run that ended at the reset prompt wrote an output"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "exports_cli: all checks passed"
