#!/usr/bin/env bash
# The cut removes the counted head only when the log still holds the bytes
# the pass counted, as the pass read them: a log rewritten in place while
# the run waits at its summary (-S with -P) is left as it is, with a
# message on standard error, and its new content is counted by the next run.
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/log_cut_support.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-rewritten.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The rewritten log: as long as the old one (same length, other bytes), or
# longer.
for new in 200 300; do
  dir=$work/d$new
  fresh_work "$dir"
  for ((i = 0; i < 200; i++)); do area_line AREA.OLD 1; done >"$dir/WM.LOG"
  for ((i = 0; i < new; i++)); do area_line AREA.NEW 1; done >"$work/new"
  ino=$(stat -c %i "$dir/WM.LOG")
  status=0
  # The key for the summary comes once the log has been rewritten.
  (cd "$dir" && { sleep 0.5; cat "$work/new" >WM.LOG; printf '\r'; } |
    "$bin" -S -P WM.LOG >/dev/null 2>"$work/err") || status=$?
  [ "$(stat -c %i "$dir/WM.LOG")" = "$ino" ] || fail "the log was not rewritten in place"
  cmp -s "$dir/WM.LOG" "$work/new" || fail "$new lines rewritten: the run changed the rewritten log ($(stat -c %s "$dir/WM.LOG") of $(stat -c %s "$work/new") bytes left)"
  grep -q "rewritten" "$work/err" || fail "$new lines rewritten: no message on standard error (exit $status): $(cat "$work/err")"
  [ "$(echo_slots "$dir")" = "AREA.OLD=200" ] || fail "$new lines rewritten: the run stored '$(echo_slots "$dir")'"
  message=$(head -1 "$work/err")
  (cd "$dir" && "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>"$work/err") || fail "the next run failed: $(cat "$work/err")"
  [ "$(echo_slots "$dir")" = "AREA.NEW=$new AREA.OLD=200" ] || fail "$new lines rewritten: the next run stored '$(echo_slots "$dir")'"
  echo "log rewritten with $new lines during the summary: kept (exit $status: $message); the next run counted all"
done
# Replaced (renamed away, a new log under its name): both are left as they are.
dir=$work/replaced
fresh_work "$dir"
for ((i = 0; i < 200; i++)); do area_line AREA.OLD 1; done >"$dir/WM.LOG"
cp "$dir/WM.LOG" "$work/old"
status=0
(cd "$dir" && { sleep 0.5; mv WM.LOG WM.OLD; cp "$work/new" WM.LOG; printf '\r'; } |
  "$bin" -S -P WM.LOG >/dev/null 2>"$work/err") || status=$?
grep -q "replaced" "$work/err" || fail "log replaced: no message on standard error (exit $status): $(cat "$work/err")"
cmp -s "$dir/WM.LOG" "$work/new" && cmp -s "$dir/WM.OLD" "$work/old" || fail "log replaced: the run changed a log"
[ "$(echo_slots "$dir")" = "AREA.OLD=200" ] || fail "log replaced: the run stored '$(echo_slots "$dir")'"
echo "log replaced during the summary: both kept (exit $status: $(head -1 "$work/err"))"
echo "rewritten: ok"
