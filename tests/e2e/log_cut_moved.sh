#!/usr/bin/env bash
# A storing run killed past its commit point (before the cut of the log) leaves
# ZRTCOMIT.DAT for the next run to finish. The record finds the log again
# by its path inside the working directory and by what it is: when the
# directory has moved meanwhile, the next run still cuts it, so that it is
# never counted twice. When the log cannot be found at all (its file system
# not mounted), every run stops with a message and exit code 1 until it is
# there again.
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/log_cut_support.sh"
command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null || {
  echo "strace cannot run here" >&2
  exit 77
}
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-moved.XXXXXX")
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# A storing run over the log at its full path, killed past its commit
# point: at the last of its five renames (the record, then the four
# history files), before the cut.
killed_at_cut() {
  fresh_work "$1"
  for ((i = 0; i < 50; i++)); do area_line AREA.ONE 1; done >"$1/WM.LOG"
  local status=0
  { (cd "$1" && exec strace -f -qq -o /dev/null -e trace=rename -e inject=rename:signal=KILL:when=5 \
    "$bin" -P -Q "$1/WM.LOG" </dev/null >/dev/null 2>&1) || status=$?; } 2>/dev/null
  [ "$status" -eq 137 ] || fail "the run was not killed at its cut (exit $status)"
  [ -e "$1/ZRTCOMIT.DAT" ] || fail "the kill left no commit record"
}

# The working directory moved (renamed) before the next run.
killed_at_cut "$work/fido"
mv "$work/fido" "$work/fido.moved"
dir=$work/fido.moved
(cd "$dir" && "$bin" -T -Q WM.LOG </dev/null >/dev/null 2>"$work/err") || fail "the run after the move failed: $(cat "$work/err")"
[ ! -e "$dir/ZRTCOMIT.DAT" ] || fail "the record is still there after the move"
area_line AREA.ONE 1 >>"$dir/WM.LOG"
(cd "$dir" && "$bin" -P -Q "$dir/WM.LOG" </dev/null >/dev/null 2>"$work/err") || fail "the storing run failed: $(cat "$work/err")"
[ "$(echo_slots "$dir")" = "AREA.ONE=51" ] || fail "directory moved: 51 lines were written, the history holds '$(echo_slots "$dir")'"
echo "directory moved: the next run cut the log, 51 lines counted once"

# The log not there (its file system not mounted): every run stops, and
# goes on once it is back.
killed_at_cut "$work/unmounted"
dir=$work/unmounted
mv "$dir/WM.LOG" "$work/away"
for options in "-P -Q" "-T -Q"; do
  status=0
  # shellcheck disable=SC2086
  (cd "$dir" && "$bin" $options "$dir/WM.LOG" </dev/null >/dev/null 2>"$work/err") || status=$?
  [ "$status" -eq 1 ] || fail "log not found, $options: exit code $status, not 1"
  grep -q "cannot be found" "$work/err" || fail "log not found, $options: the message is: $(cat "$work/err")"
  [ -e "$dir/ZRTCOMIT.DAT" ] || fail "log not found, $options: the record went"
done
echo "log not found: every run stops with: $(cat "$work/err")"
mv "$work/away" "$dir/WM.LOG"
(cd "$dir" && "$bin" -P -Q "$dir/WM.LOG" </dev/null >/dev/null 2>"$work/err") || fail "the run with the log back failed: $(cat "$work/err")"
[ "$(echo_slots "$dir")" = "AREA.ONE=50" ] || fail "log back: 50 lines were written, the history holds '$(echo_slots "$dir")'"
[ ! -e "$dir/ZRTCOMIT.DAT" ] && [ ! -s "$dir/WM.LOG" ] || fail "log back: the cut was not finished"
echo "log back: the cut finished, 50 lines counted once"
echo "moved: ok"
