#!/usr/bin/env bash
# A run whose current directory cannot be found (deleted, or its path
# beyond what the system can name) says so and ends with exit code 1: it
# never completes the log path with another directory.
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-cwd.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir "$work/gone"
status=0
(cd "$work/gone" && rmdir "$work/gone" && exec "$bin" -P -Q </dev/null >/dev/null 2>"$work/err") || status=$?
[ "$status" -eq 1 ] || fail "a deleted current directory gave exit code $status"
grep -q "^p_zrt: cannot find the current directory: " "$work/err" || fail "no message: $(cat "$work/err")"

# A directory deeper than PATH_MAX: either its path is not found, or the
# log path made from it is too long to open; both end with exit code 1 and
# a message, never with a run on another log.
cd "$work"
for ((i = 0; i < 45; i++)); do
  name=$(printf 'd%0100d' "$i")
  mkdir "$name"
  cd "$name"
done
printf 'AGREE\r' | "$bin" -R -Q >/dev/null 2>&1 || true
status=0
"$bin" -P -Q </dev/null >/dev/null 2>"$work/err" || status=$?
cd "$work"
[ "$status" -eq 1 ] || fail "a too deep current directory gave exit code $status"
grep -qE "^p_zrt: (cannot find the current directory|cannot open the log .*: File name too long)" "$work/err" ||
  fail "no message: $(cat "$work/err")"
rm -rf "$work"/d* 2>/dev/null || true
echo "current directory: ok"
