#!/usr/bin/env bash
# Two storing runs in one directory at the same time: the second waits for
# the first, then loads what the first saved, so that both logs are counted
# once each. The first run is held at its summary's key wait, after it has
# loaded and counted and before it saves.
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-concurrent.XXXXXX")
held=""
trap '[ -n "$held" ] && kill "$held" 2>/dev/null; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
messages() { "$bin" --json=- | python3 -c 'import json,sys; print(sum(r["values"][12] for r in json.load(sys.stdin)["echo"]))'; }

cd "$work"
printf 'AGREE\n' | "$bin" -R >/dev/null
mkdir a b
cp "$src/sample/WM.LOG" a/WM.LOG
cp "$src/sample/WM.LOG" b/WM.LOG
one=$("$bin" -T -Q --json=- a/WM.LOG </dev/null 2>/dev/null |
  python3 -c 'import json,sys; print(sum(r["values"][12] for r in json.load(sys.stdin)["echo"]))')
[ "$one" -gt 0 ] || fail "the sample log counts no messages"

mkfifo keys
exec 3<>keys
"$bin" -P -S a/WM.LOG <keys >first.txt 2>&1 &
held=$!
for _ in $(seq 100); do
  grep -q "Press key to continue" first.txt 2>/dev/null && break
  sleep 0.1
done
grep -q "Press key to continue" first.txt || fail "the first run did not reach its key wait"

"$bin" -P -Q b/WM.LOG </dev/null >second.txt 2>&1 &
second=$!
sleep 1
kill -0 "$second" 2>/dev/null || fail "the second run did not wait for the first"

printf 'x' >&3
wait "$held" || fail "the first run failed: $(cat first.txt)"
held=""
wait "$second" || fail "the second run failed: $(cat second.txt)"
exec 3>&-

total=$(messages)
[ "$total" -eq $((2 * one)) ] || fail "stored $total messages, expected $((2 * one)) (twice $one)"
[ ! -s a/WM.LOG ] && [ ! -s b/WM.LOG ] || fail "a log was not emptied"
echo "concurrent runs: ok ($total messages)"
