#!/usr/bin/env bash
# An archive that cannot take a run's rows never stops the history save: a
# locked archive (another process in a write transaction), a damaged one, one
# of a newer schema, one whose journal cannot be made (read-only for the run).
# The run saves, names ZRTARCH.DB and the reason on standard error, exits 1,
# keeps the rows in ZRTARCH.PND; once the fault is gone the next storing run
# puts both runs into the archive, every booked message once.
set -euo pipefail
bin=$(realpath "$1")
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (scripts/install-deps.sh installs it)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-archfault.XXXXXX")
holder=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

log_of() {  # log_of MESSAGES
  printf '%s\r\n' '+  0000AB01.PKT  -  1000 bytes, type 2+' '!  From: 2:100/1.0   To: 2:100/9.0' \
    "$(printf '#    Conf: AREA.ONE                    Toss: %-5d Dupes: 0' "$1")" >WM.LOG
}
echo_now() { od -An -v -tu1 -w59 WMLOGHIS.DAT | awk 'NR > 1 && NR <= 801 { s += $58 + 256 * $59 } END { print s + 0 }'; }
archived() { sqlite3 ZRTARCH.DB "select count(*) || ' ' || coalesce(sum(value), 0) from sessions where tbl = 'echo'"; }

# Each case: break the archive, store 5 messages (exit 1, saved, kept),
# mend it, store 7 more (exit 0, both runs in the archive).
check_case() {  # check_case NAME REASON BREAK MEND
  local name=$1 reason=$2 status=0
  local dir=$work/$name
  mkdir -p "$dir"
  cd "$dir"
  printf 'AGREE\r' | "$bin" -R -Q >/dev/null 2>&1 || fail "$name: the reset failed"
  log_of 3
  "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>err || fail "$name: the first run failed: $(cat err)"
  [ "$(archived)" = "1 3" ] || fail "$name: the first run's archive: $(archived)"
  eval "$3"
  log_of 5
  "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>err || status=$?
  [ "$status" -eq 1 ] || fail "$name: exit status $status, not 1: $(cat err)"
  grep -q "ZRTARCH.DB $reason" err || fail "$name: the message does not name the archive and '$reason': $(cat err)"
  grep -q "the history was saved" err || fail "$name: the message does not say the history was saved: $(cat err)"
  [ "$(echo_now)" -eq 8 ] || fail "$name: the history holds $(echo_now) messages, not 8"
  [ -s WM.LOG ] && fail "$name: the log was not emptied"
  [ -f ZRTARCH.PND ] || fail "$name: the run's rows were not kept: $(ls -A)"
  cp err "$work/$name.err"
  [ ! -e ZRTARCH.NEW ] && [ ! -e ZRTCOMIT.DAT ] || fail "$name: the commit was left in flight: $(ls -A)"
  eval "$4"
  log_of 7
  "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>err || fail "$name: the run after the mend failed: $(cat err)"
  [ "$(echo_now)" -eq 15 ] || fail "$name: the history holds $(echo_now) messages, not 15"
  [ "$(archived)" = "3 15" ] || fail "$name: after the mend the archive holds $(archived) (runs, messages), not 3 15"
  [ "$(sqlite3 ZRTARCH.DB "select value from months where tbl = 'echo' and key = 'AREA.ONE'")" = 15 ] ||
    fail "$name: the month in the archive is not 15"
  [ ! -e ZRTARCH.PND ] || fail "$name: the kept rows are still there"
  echo "$name: saved with exit 1, mended by the next run; the message: $(cat "$work/$name.err")"
}

lock_archive() {
  rm -f "$work/lockheld"
  (cd "$PWD" && { echo "begin exclusive; select 1;"; while [ ! -e "$work/unlock" ]; do sleep 0.1; done; echo "commit;"; } |
    sqlite3 ZRTARCH.DB >"$work/lockheld") &
  holder=$!
  for _ in $(seq 50); do [ -s "$work/lockheld" ] && break; sleep 0.1; done
  [ -s "$work/lockheld" ] || fail "locked: the other process did not take the lock"
}
unlock_archive() {
  touch "$work/unlock"
  wait "$holder"
  holder=
  rm -f "$work/unlock"
}

check_case locked "is locked by another process" lock_archive unlock_archive
check_case damaged "is damaged" \
  'cp ZRTARCH.DB "$work/good.db"; head -c 4096 /dev/urandom >ZRTARCH.DB' \
  'cp "$work/good.db" ZRTARCH.DB'
check_case newer "has a newer schema" \
  "sqlite3 ZRTARCH.DB \"update meta set value = '2' where key = 'schema'\"" \
  "sqlite3 ZRTARCH.DB \"update meta set value = '1' where key = 'schema'\""
check_case unwritable "cannot be written" 'mkdir ZRTARCH.DB-journal' 'rmdir ZRTARCH.DB-journal'
if [ "$(id -u)" -ne 0 ]; then
  check_case readonly "cannot be written" 'chmod a-w ZRTARCH.DB' 'chmod u+w ZRTARCH.DB'
fi

# A pending file that is damaged is named, and the save goes on.
cd "$work/locked"
echo garbage >ZRTARCH.PND
log_of 1
status=0
"$bin" -P -Q WM.LOG </dev/null >/dev/null 2>err || status=$?
[ "$status" -eq 1 ] && grep -q "ZRTARCH.PND are damaged" err || fail "damaged pending rows: exit $status: $(cat err)"
[ "$(echo_now)" -eq 16 ] || fail "damaged pending rows: the history was not saved"
echo "archive faults: ok"
