#!/usr/bin/env bash
# The record of counted heads (ZRTSKIP.DAT) is kept like the commit record:
# one that exists but cannot be read or checked stops every run with a
# message and exit code 1, and nothing is changed; the entries of other
# logs are never dropped without a word.
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/log_cut_support.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-skip.XXXXXX")
holder=
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Holds the files given open (as the mail processor holds its log) until
# killed; $work/held says they are open.
hold_open() {
  rm -f "$work/held"
  python3 -c '
import os, sys, time
fds = [os.open(p, os.O_RDONLY) for p in sys.argv[2:]]
open(sys.argv[1], "w").close()
time.sleep(120)' "$work/held" "$@" &
  holder=$!
  for ((i = 0; i < 500; i++)); do
    [ -e "$work/held" ] && return 0
    sleep 0.01
  done
  fail "the holder did not open the logs"
}
let_go() {
  kill "$holder"
  wait "$holder" 2>/dev/null || true
  holder=
}
snapshot() {
  (cd "$1" && for f in *; do if [ -d "$f" ]; then echo "directory $f"; else sha256sum "$f"; fi; done)
}

# A working directory whose ZRTSKIP.DAT remembers the head of its log: a
# run while another process held the log open.
make_remembered() {
  fresh_work "$1"
  for ((i = 0; i < 100; i++)); do area_line AREA.OLD 1; done >"$1/WM.LOG"
  hold_open "$1/WM.LOG"
  (cd "$1" && "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>&1) || fail "the first run failed"
  let_go
  [ -s "$1/ZRTSKIP.DAT" ] || fail "no head was remembered"
  area_line AREA.NEW 1 >>"$1/WM.LOG"
}

damages=(
  "a changed byte|python3 -c 'import sys; p=sys.argv[1]; d=bytearray(open(p,\"rb\").read()); d[30]^=1; open(p,\"wb\").write(d)' ZRTSKIP.DAT"
  "cut short|truncate -s 40 ZRTSKIP.DAT"
  "empty|truncate -s 0 ZRTSKIP.DAT"
  "unreadable (a directory in its place)|rm ZRTSKIP.DAT && mkdir ZRTSKIP.DAT"
)
n=0
for d in "${damages[@]}"; do
  name=${d%%|*}
  damage=${d#*|}
  for options in "-P -Q" "-T -Q" "-P -S"; do
    n=$((n + 1))
    dir=$work/d$n
    make_remembered "$dir"
    (cd "$dir" && eval "$damage")
    before=$(snapshot "$dir")
    status=0
    # shellcheck disable=SC2086
    (cd "$dir" && printf '\r' | "$bin" $options WM.LOG >/dev/null 2>"$work/err") || status=$?
    [ "$status" -eq 1 ] || fail "$name, $options: exit code $status, not 1 (stored: $(echo_slots "$dir"))"
    grep -q 'ZRTSKIP.DAT' "$work/err" || fail "$name, $options: the message does not name ZRTSKIP.DAT: $(cat "$work/err")"
    [ "$(snapshot "$dir")" = "$before" ] || fail "$name, $options: the run changed files"
  done
  echo "$name: every run stops with: $(cat "$work/err")"
done

# Seventeen logs in one working directory, all held open: each remembers its
# head, and none is forgotten when another is added.
dir=$work/many
fresh_work "$dir"
logs=()
for ((k = 1; k <= 17; k++)); do
  area_line "LOG.$k" 1 >"$dir/LOG$k.LOG"
  logs+=("$dir/LOG$k.LOG")
done
hold_open "${logs[@]}"
for ((k = 1; k <= 17; k++)); do
  (cd "$dir" && "$bin" -P -Q "LOG$k.LOG" </dev/null >/dev/null 2>"$work/err") || fail "the run on LOG$k failed: $(cat "$work/err")"
done
(cd "$dir" && "$bin" -P -Q LOG1.LOG </dev/null >/dev/null 2>"$work/err") || fail "the second run on LOG1 failed: $(cat "$work/err")"
let_go
expected=$(for ((k = 1; k <= 17; k++)); do echo "LOG.$k=1"; done | sort | tr '\n' ' ')
[ "$(echo_slots "$dir") " = "$expected" ] || fail "seventeen logs held open: the history holds '$(echo_slots "$dir")'"
echo "seventeen remembered heads: none dropped"
echo "skip record: ok"
