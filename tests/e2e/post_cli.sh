#!/usr/bin/env bash
# The --post options as a user meets them on the real executable: --help
# lists them; bad values are invalid options (exit 1, nothing created);
# alone without a history: a message, exit 1, no packet; an inbound that
# cannot be written: a message and exit 1 after the run's own work; the
# packet's name, its temporary name never ending in .PKT.
set -euo pipefail
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$bin" --help >"$work/help.txt"
for option in --post=DIR --post-area=TAG --post-from=ADDRESS --post-to=ADDRESS --post-password=WORD \
  --post-origin=TEXT; do
  grep -q -- "  $option " "$work/help.txt" || fail "--help does not list $option"
done

d=$work/empty && mkdir -p "$d/in"
bad_cases=(
  "--post=in"
  "--post-area=STATS"
  "--post=in --post-area=STATS --post-from=2:240"
  "--post=in --post-area=STATS --post-from=2:240/1.x"
  "--post=in --post-area=STATS --post-to=zone:1/1"
  "--post=in --post-area=STATS --post-password=123456789"
  "-P --post=in --post-area=STATS --post-password=123456789"
  "--post=in --post-area=STATS -P -Q --post-from=1:1/1@fidonet"
)
for args in "${bad_cases[@]}"; do
  # shellcheck disable=SC2086
  (cd "$d" && "$bin" $args </dev/null >"$work/out.txt" 2>&1) && rc=0 || rc=$?
  [ "$rc" -eq 1 ] || fail "$args: exit $rc"
  grep -q "Invalid option: --post" "$work/out.txt" || fail "$args: no invalid-option message: $(cat "$work/out.txt")"
  [ "$(ls -A "$d")" = "in" ] && [ -z "$(ls -A "$d/in")" ] || fail "$args left files: $(ls -AR "$d")"
done
(cd "$d" && "$bin" "--post=in" "--post-area=TWO WORDS" </dev/null >"$work/out.txt" 2>&1) && rc=0 || rc=$?
[ "$rc" -eq 1 ] && grep -q "Invalid option: --post-area=TWO WORDS" "$work/out.txt" || fail "a tag with a blank: exit $rc"

# Alone without a history: a message, exit 1, nothing created.
(cd "$d" && "$bin" --post=in --post-area=STATS --post-from=2:240/1 </dev/null >"$work/out.txt" 2>"$work/err.txt") &&
  rc=0 || rc=$?
[ "$rc" -eq 1 ] && [ -s "$work/err.txt" ] || fail "alone without history: exit $rc, '$(cat "$work/err.txt")'"
[ "$(ls -A "$d")" = "in" ] && [ -z "$(ls -A "$d/in")" ] || fail "alone without history left files: $(ls -AR "$d")"

# A storing run whose inbound cannot be written (even root cannot create
# files in /proc): its work is done, then a message and exit 1.
d=$work/run && mkdir -p "$d"
(cd "$d" && printf 'AGREE\n' | "$bin" -R -Q >/dev/null 2>&1)
printf '%s\r\n' '+  0000AB01.PKT  -  1000 bytes, type 2+' '!  From: 2:240/1.0   To: 2:240/99.0' \
  '#    Conf: FIDO.STATS                  Toss: 7     Dupes: 0   Board: 001' >"$d/WM.LOG"
(cd "$d" && "$bin" -P -Q -F --post=/proc --post-area=STATS </dev/null >/dev/null 2>"$work/err.txt") && rc=0 || rc=$?
[ "$rc" -eq 1 ] || fail "inbound /proc: exit $rc"
grep -q "cannot post the report to /proc: " "$work/err.txt" || fail "inbound /proc: message '$(cat "$work/err.txt")'"
[ -s "$d/WM.LOG" ] && fail "inbound /proc: the log was not emptied"
grep -q "FIDO.STATS" "$d/ZRTSTAT1.TAG" 2>/dev/null || fail "inbound /proc: no bulletins"

# The packet: one new file of eight hexadecimal digits and .PKT; the file
# that grows is never named *.pkt in any case (strace shows every name).
mkdir -p "$d/in"
if command -v strace >/dev/null; then
  # LeakSanitizer cannot run under ptrace: a sanitizer build checks no leaks here.
  (cd "$d" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -e trace=openat,rename,renameat2,link,linkat -o "$work/trace.txt" \
    "$bin" --post=in --post-area=STATS </dev/null >/dev/null 2>&1) || fail "post alone under strace failed"
  grep -E 'openat\(.*O_CREAT' "$work/trace.txt" | grep -F '"in/' | grep -qi '\.pkt"' &&
    fail "a packet file was created under its final name: $(grep -F '"in/' "$work/trace.txt")"
  grep -qE 'renameat2\(.*RENAME_NOREPLACE|link(at)?\(' "$work/trace.txt" ||
    fail "the packet was not given its name without replacing: $(grep -F '"in/' "$work/trace.txt")"
else
  (cd "$d" && "$bin" --post=in --post-area=STATS </dev/null >/dev/null 2>&1) || fail "post alone failed"
fi
ls "$d/in" | grep -qxE '[0-9A-F]{8}\.PKT' && [ "$(ls -A "$d/in" | wc -l)" -eq 1 ] ||
  fail "the inbound holds '$(ls -A "$d/in")', not one packet"

if ((failures)); then
  echo "$failures checks failed"
  exit 1
fi
echo "post_cli: all checks passed"
