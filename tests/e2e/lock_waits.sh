#!/usr/bin/env bash
# The directory lock as runs meet it: a run that waits for the operator and
# will store nothing (the help screen, -S without -P, -T -S, the -R prompt)
# does not hold the lock while it waits, so that a storing run from cron goes
# on at once; a run that finds the directory locked (by a storing run at its
# summary's key) says at once on standard error that it waits, with the
# holder's process id, and gives up after 10 minutes with exit code 1 and
# nothing changed. The 10 minutes pass in about a second: the waiting run's
# clock runs 600 times fast (faketime), the file dates are left alone.
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "$2" && pwd)
command -v faketime >/dev/null || { echo "faketime is missing (scripts/install-deps.sh installs it)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-lock.XXXXXX")
held=""
cleanup() {
  [ -n "$held" ] && kill "$held" 2>/dev/null
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
messages() { "$bin" --json=- | python3 -c 'import json,sys; print(sum(r["values"][12] for r in json.load(sys.stdin)["echo"]))'; }
history() { cat WMLOGHIS.DAT WMUPLHIS.DAT WMDNLHIS.DAT WMAKAHIS.DAT | md5sum; }

# Starts a run whose keys come from a fifo and waits until its screen shows
# the prompt; $1: the prompt, the rest: the options.
start_held() {
  local prompt=$1
  shift
  rm -f keys && mkfifo keys
  exec 3<>keys
  "$bin" "$@" <keys >first.txt 2>&1 &
  held=$!
  for _ in $(seq 100); do
    grep -qF "$prompt" first.txt 2>/dev/null && return 0
    sleep 0.1
  done
  fail "p_zrt $* did not reach its prompt: $(cat first.txt)"
}
finish_held() {
  printf "$1" >&3  # a printf format: \\r is Enter
  wait "$held" || fail "the held run failed: $(tail -5 first.txt)"
  held=""
  exec 3>&-
}

cd "$work"
printf 'AGREE\n' | "$bin" -R >/dev/null
one=$("$bin" -T -Q --json=- "$src/sample/WM.LOG" </dev/null 2>/dev/null |
  python3 -c 'import json,sys; print(sum(r["values"][12] for r in json.load(sys.stdin)["echo"]))')
[ "$one" -gt 0 ] || fail "the sample log counts no messages"

# While each of these waits for its key, a storing run completes.
stored=0
while IFS='|' read -r name prompt keys options; do
  start_held "$prompt" $options
  cp "$src/sample/WM.LOG" WM.LOG
  timeout 20 "$bin" -P -Q </dev/null >second.txt 2>&1 && rc=0 || rc=$?
  [ "$rc" -eq 0 ] || fail "$name: a storing run behind it ended with $rc (124: it waited): $(cat second.txt)"
  grep -q "waiting for" second.txt && fail "$name: the storing run waited: $(cat second.txt)"
  [ -s WM.LOG ] && fail "$name: the storing run did not empty its log"
  stored=$((stored + one))
  finish_held "$keys"
  if [ "$name" = reset ]; then
    stored=0  # the answer came after the save: the reset holds over it
    [ "$(messages)" -eq 0 ] || fail "reset: the history was not reset after the answer"
  fi
  [ "$(messages)" -eq "$stored" ] || fail "$name: the history holds $(messages) messages, expected $stored"
done <<'CASES'
help|press [ENTER] to continue|\r|-?
status only|Press key to continue|x|-S
test run|Press key to continue|x|-T -S WM.LOG
reset|Type AGREE|AGREE\r|-R
CASES

# A storing run at its key holds the lock: the second says so at once and
# gives up after 10 (fast) minutes, exit code 1, nothing changed.
cp "$src/sample/WM.LOG" WM.LOG
start_held "Press key to continue" -P -S
mkdir other && cp "$src/sample/WM.LOG" other/WM.LOG
before=$(history)
start=$SECONDS
NO_FAKE_STAT=1 timeout 60 faketime -f "+0 x600" "$bin" -P -Q other/WM.LOG </dev/null >second.txt 2>second.err && rc=0 || rc=$?
[ "$rc" -eq 1 ] || fail "behind a storing run: exit $rc, expected 1 (124: it waited on): $(cat second.err)"
grep -q "waiting for another run (process $held)" second.err || fail "no waiting message naming process $held: $(cat second.err)"
grep -q "gave up waiting for another run (process $held).*nothing was changed" second.err ||
  fail "no message on giving up: $(cat second.err)"
[ $((SECONDS - start)) -lt 30 ] || fail "the 10 minutes took $((SECONDS - start)) s of a 600 times fast clock"
[ "$(history)" = "$before" ] || fail "the run that gave up changed the history"
cmp -s other/WM.LOG "$src/sample/WM.LOG" || fail "the run that gave up changed its log"
kill -0 "$held" || fail "the storing run ended early"
# The message comes at once, not only on giving up: a run with a real clock
# says it while it still waits (within 20 s on a loaded machine).
"$bin" -P -Q other/WM.LOG </dev/null >third.txt 2>third.err &
third=$!
for _ in $(seq 200); do
  grep -q "waiting for another run" third.err && break
  sleep 0.1
done
grep -q "waiting for another run (process $held)" third.err || fail "no waiting message: $(cat third.err)"
kill -0 "$third" || fail "the third run did not wait"
finish_held x
wait "$third" || fail "the third run failed after the wait: $(cat third.err)"
[ "$(messages)" -eq $((stored + 2 * one)) ] || fail "after the wait: $(messages) messages, expected $((stored + 2 * one))"
echo "lock waits: ok"
