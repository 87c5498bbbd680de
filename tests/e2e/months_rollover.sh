#!/usr/bin/env bash
# Which month the counts belong to, through the real executable with a faked
# clock (faketime) and file dates set with touch: a nightly run just after
# midnight joins the old month, the next night closes it, a log restored from
# a backup changes nothing, months without a storing run become 0, a year
# without one clears every column but the closing one. Each case is checked
# in the history's date, in the month table of a following -S run and in the
# echo bulletin. A file date later than the clock counts as the clock's time.
set -euo pipefail
bin=$(realpath "$1")
command -v faketime >/dev/null || { echo "faketime is missing (scripts/install-deps.sh installs it)"; exit 1; }
export TZ=UTC
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-months.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# p_zrt at a faked time; file dates are left as the file system keeps them.
# A sanitizer build accepts the preloaded clock library ahead of its runtime.
run_at() {
  local when=$1
  shift
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" NO_FAKE_STAT=1 \
    faketime "$when" "$bin" "$@" </dev/null >"$dir/out.txt" 2>"$dir/err.txt" ||
    fail "$case_name: p_zrt $* at $when ended with exit code $?: $(cat "$dir/err.txt")"
}

# A log of one echomail area with n messages, last written at the given time.
log_of() {
  printf '%s\r\n' '+  0000AB01.PKT  -  1000 bytes, type 2+' '!  From: 2:100/1.0   To: 2:100/9.0' \
    "$(printf '#    Conf: AREA.ONE                    Toss: %-5d Dupes: 0   Board: 001' "$1")" >"$dir/WM.LOG"
  touch -d "$2" "$dir/WM.LOG"
}

# A storing run at a time, with a log of n messages written at another.
store() {
  log_of "$2" "$3"
  run_at "$1" -P -Q
}

new_case() {
  case_name=$1
  dir="$work/$2"
  mkdir -p "$dir"
  cd "$dir"
  printf 'AGREE\n' | "$bin" -R >/dev/null 2>&1
  touch -d "$3" WMLOGHIS.DAT
}

expect_history_date() {
  local want
  want=$(date -d "$1" +%s)
  [ "$(stat -c %Y "$dir/WMLOGHIS.DAT")" = "$want" ] ||
    fail "$case_name: WMLOGHIS.DAT dated $(date -d "@$(stat -c %Y "$dir/WMLOGHIS.DAT")" '+%F %T'), expected $1"
}

# The month table as a -S run at the given time shows it; each expectation
# is a row label (8 characters) and its message figure.
expect_table() {
  local when=$1
  shift
  run_at "$when" -S
  local entry label figure line
  for entry in "$@"; do
    label=${entry%=*}
    figure=${entry##*=}
    line=$(printf '%-8s│  %5s │' "$label" "$figure")
    grep -qF "$line" "$dir/out.txt" || fail "$case_name: no month table row '$line'"
  done
}

# The echo bulletin's month line and its counts of the month in progress
# and of the same month a year earlier.
expect_echo_page() {
  run_at "$1" -F
  local page="$dir/ZRTSTAT1.TAG"
  grep -qaF "for month :@0A@$2@0E@" "$page" || fail "$case_name: echo page not for month $2: $(sed -n 7p "$page")"
  grep -qaF "$(printf 'total echomail msgs in the current month : @0F@%8d' "$3")" "$page" ||
    fail "$case_name: echo page month total is not $3"
  grep -qaF "$(printf 'same month last year : @0F@%8d' "$4")" "$page" ||
    fail "$case_name: echo page same month last year is not $4"
  grep -qaF "$(printf 'created on %2d/%2d/%4d' $(date -d "$1" '+%-m %-d %Y'))" "$dir/ZRTSTAT1.TIT" ||
    fail "$case_name: the title does not carry the clock's date"
}

# 1 and 2: a nightly cron run at 06:00. November holds 10 messages.
new_case "nightly run" nightly "2026-11-29 06:00"
store "2026-11-30 06:00" 10 "2026-11-30 05:00"
touch -d "2026-11-30 06:00" WMLOGHIS.DAT
# 1 Dec 06:00 with a log last written 30 Nov 23:50: no rollover, the counts
# join November, the history is dated by the log.
store "2026-12-01 06:00" 5 "2026-11-30 23:50"
expect_history_date "2026-11-30 23:50"
expect_table "2026-12-01 06:30" "Nov 25=0" "Oct 26=0" "Dec 25=0" "Current=15" "Session=0"
expect_echo_page "2026-12-01 06:30" "11/2026" 15 0
# The next night: the log was emptied on 1 Dec (and got 3 messages then), so
# November closes into its column.
store "2026-12-02 06:00" 3 "2026-12-01 06:00"
expect_history_date "2026-12-01 06:00"
expect_table "2026-12-02 06:30" "Nov 26=15" "Dec 25=0" "Current=3"
expect_echo_page "2026-12-02 06:30" "12/2026" 3 0

# 3: a log restored from a backup, older than the history: no rollover, the
# counts join the month in progress, the history's date is kept.
case_name="restored log"
store "2026-12-03 06:00" 4 "2026-10-15 12:00"
expect_history_date "2026-12-01 06:00"
expect_table "2026-12-03 06:30" "Nov 26=15" "Current=7"

# 4: no storing run in February: January closes into column 1, column 2 (a
# year old) becomes 0. February and March 2026 first, then January 2027.
new_case "no run in February" february "2026-02-01 00:00"
store "2026-02-10 13:00" 8 "2026-02-10 12:00"
store "2026-03-05 13:00" 2 "2026-03-05 12:00"
store "2027-01-20 13:00" 6 "2027-01-20 12:00"
expect_table "2027-01-21 06:00" "Jan 26=0" "Feb 26=8" "Mar 26=2" "Apr 26=0" "Dec 26=0" "Current=6"
store "2027-03-04 13:00" 1 "2027-03-04 12:00"
expect_history_date "2027-03-04 12:00"
expect_table "2027-03-05 06:00" "Jan 27=6" "Feb 27=0" "Mar 26=2" "Current=1" "Incr. %=-50"
expect_echo_page "2027-03-05 06:00" "3/2027" 1 2

# 5: a year without storing runs: March 2026 closes into column 3, every
# other column becomes 0.
new_case "a year without runs" year "2026-02-01 00:00"
store "2026-02-10 13:00" 4 "2026-02-10 12:00"
store "2026-03-10 13:00" 5 "2026-03-10 12:00"
store "2027-03-15 13:00" 7 "2027-03-15 12:00"
expect_history_date "2027-03-15 12:00"
expect_table "2027-03-16 06:00" "Feb 27=0" "Mar 26=5" "Current=7" "Total=5" "Incr. %=+40"
expect_echo_page "2027-03-16 06:00" "3/2027" 7 5

# 6: a log touched with a future date counts as written at the clock's time,
# with a note: November closes as on any 1 December, the history is not
# dated years ahead, and the next month closes in its turn.
expect_note() {
  grep -qF "$1 is dated" "$dir/err.txt" && grep -qF "later than the clock" "$dir/err.txt" ||
    fail "$case_name: no note on standard error about the date of $1: $(cat "$dir/err.txt")"
}
new_case "a log dated in the future" future "2026-11-20 06:00"
store "2026-11-20 06:00" 10 "2026-11-20 05:00"
store "2026-12-01 06:00" 5 "2031-06-01 12:00"
expect_note WM.LOG
expect_history_date "2026-12-01 06:00"
expect_table "2026-12-01 06:30" "Nov 26=10" "Current=5"
store "2027-01-02 06:00" 2 "2027-01-02 05:00"
expect_history_date "2027-01-02 05:00"
expect_table "2027-01-02 06:30" "Nov 26=10" "Dec 26=5" "Current=2"

# 7: a clock set back: the history was dated half a year ahead; it counts as
# dated now, so the runs of December join December and January closes it.
new_case "a clock set back" setback "2027-06-10 12:00"
store "2026-12-05 06:00" 4 "2026-12-05 05:00"
expect_note WMLOGHIS.DAT
expect_history_date "2026-12-05 06:00"
store "2027-01-03 06:00" 3 "2027-01-03 05:00"
expect_history_date "2027-01-03 05:00"
expect_table "2027-01-03 06:30" "Dec 26=4" "Current=3"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "months: ok"
