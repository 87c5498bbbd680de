#!/usr/bin/env bash
# The status screen on a real terminal, driven through tmux at 80 x 25: the
# frame, labels, year labels, the summary's figures and their colours, the
# key lines in the progress pane, the save lines after the key, the quiet
# banner, and the terminal put back at the end.
set -euo pipefail
export LC_ALL=C.UTF-8
bin=$(realpath "$1")
source "$(dirname "$0")/lib/tmux_harness.sh"

# A directory with fresh history files and the given log (lines without
# their CR LF).
prepare() {
  local dir="$work/$1"
  shift
  mkdir -p "$dir"
  (cd "$dir" && printf 'AGREE\n' | "$bin" -R >/dev/null)
  printf '%s\r\n' "$@" >"$dir/WM.LOG"
}

# start NAME SHELL-COMMAND: runs the command in its own 80 x 25 window in
# $work/NAME, its raw output recorded in $work/NAME.raw.
start() { window "$1" 80 25 "$2" record; }

# The text of a recorded output stream without its control sequences.
plain_stream() {
  perl -0777 -pe 's/\e\[[0-9;:?>=!]*[ -\/]*[@-~]//g; s/\e\][^\a\e]*(?:\a|\e\\)//g; s/\e[()][0-9A-Za-z]//g; s/\e[=>78DEHMNOc]//g; s/\r//g' \
    "$work/$1.raw"
}

# in_order FILE TEXT...: the texts occur in the file in this order.
in_order() {
  perl -0777 -e '
    my $all = do { local $/; open my $f, "<", shift or die; <$f> };
    my $at = 0;
    for my $t (@ARGV) {
      my $i = index $all, $t, $at;
      if ($i < 0) { print "$t\n"; exit 1; }
      $at = $i + length $t;
    }' "$@"
}

# finished NAME: the program has ended (end_code and end_modes are set) and
# the recording holds what the window shows last.
finished() {
  end_of "$1" || return 1
  local deadline=$((SECONDS + 30))
  until grep -q 'EXIT=' "$work/$1.raw" 2>/dev/null || ((SECONDS > deadline)); do sleep 0.03; done
}

# expect_end NAME CODE: the program ended with the code, put the terminal
# back (line editing and echo) and left nothing on the normal screen.
expect_end() {
  finished "$1" || return 0
  [ "$end_code" = "$2" ] || fail "$1: exit code '$end_code', expected $2"
  [ "$end_modes" = "icanon echo" ] || fail "$1: terminal not restored: '$end_modes'"
  [ "$(capture "$1" | head -1 | sed 's/ *$//')" = "EXIT=$2" ] || {
    fail "$1: the screen was not left clear; the window shows:"
    capture "$1" | sed 's/^/    | /'
  }
}

# The run date as the status screen shows it: M/D/YYYY, and the year labels.
read -r year month day < <(date '+%Y %-m %-d')
date_before="$year $month $day"
run_date="$month/$day/$year"

# A small log: two inbound packets with their areas, three outbound packets.
#   messages 400 + 300 + 65 + 12 = 777
#   received 1234567 + 765432 = 1999999 bytes -> 1999 kBytes
#   packed 654321 + 123456 + 1000 = 778777 bytes -> 778 kBytes
prepare status \
  'Start Time : 02 May 1994 10:00:00' \
  'Unpacking archive 0A1B2C3D.MO0 from 2:100/1.0' \
  '+  0000AB01.PKT  -  1234567 bytes, type 2+, created 02 May 94 09:58' \
  '!  From: 2:100/1.0   To: 2:100/9.0' \
  '#    Conf: AREA.ONE                    Toss: 400   Dupes: 0   Board: 001' \
  '#    Conf: AREA.TWO                    Toss: 300   Dupes: 0   Board: 002' \
  '+  0000AB02.PKT  -  765432 bytes, type 2+, created 02 May 94 09:59' \
  '!  From: 2:100/2.0   To: 21:5/9.0' \
  '#    Conf: AREA.ONE                    Toss: 65    Dupes: 0   Board: 001' \
  '#    Conf: AREA.THREE                  Toss: 12    Dupes: 0   Board: 003' \
  'Scanning message base for outbound echomail' \
  '  Packing mail for 2:100/50.0 (654321 bytes)' \
  '  Packing mail for 2:100/51.0 (123456 bytes)' \
  '  Packing mail for 2:100/50.0 (1000 bytes)'
cp "$work/status/WM.LOG" "$work/status.log"

# The same log, processed quietly.
mkdir -p "$work/quiet"
(cd "$work/quiet" && printf 'AGREE\n' | "$bin" -R >/dev/null)
cp "$work/status.log" "$work/quiet/WM.LOG"

# Key lines in the progress pane, held on screen by the pause of an error alert.
progress_log=(
  '+  0000AB01.PKT  -  1234567 bytes, type 2+'
  '!  From: 2:100/1.0   To: 2:100/9.0'
  '#    Conf: AREA.ONE                    Toss: 400   Dupes: 0   Board: 001'
  '#    Conf: AREA.TWO                    Toss: 300   Dupes: 0   Board: 002'
  '  Packing mail for 2:100/50.0 (654321 bytes)'
  '   Writing to conference 042'
  '*  Error - 10200 writing message base'
)
prepare progress "${progress_log[@]}"

start status "'$bin' -P -S"
start quiet "'$bin' -P -Q"
start progress "'$bin' -P -N"

# --- The key lines in the progress pane, each in its colour, then the alert.
if wait_for progress "Error 10200 in 042"; then
  snapshot progress
  # The alert line fills the pane's width: its wrap and its line end take
  # two rows, so the pane has scrolled once and the first line is gone.
  progress=(
    "- found WMLOGHIS.DAT ...:f1" "- search WMUPLHIS.DAT:f1" "- found WMUPLHIS.DAT ...:f1"
    "- search WMDNLHIS.DAT:f1" "- found WMDNLHIS.DAT ...:f1" "- search WMAKAHIS.DAT:f1" "- found WMAKAHIS.DAT ...:f1"
    "read echomail data - pls wait:f1" "read uplink data - pls wait:f1" "read downlink data - pls wait:f1"
    "read aka data - pls wait:f1"
    "From:2:100/1.0 Aka:2:100/9.0:d1"
    "AREA.ONE                   :91"
    "AREA.TWO                   :91"
    "2:100/50.0:c1"
    "Error 10200 in 042                 :f4"
  )
  for i in "${!progress[@]}"; do
    entry=${progress[$i]}
    text=${entry%:*}
    expect_text progress 3 $((i + 5)) "$(printf '%-35s' "$text")"
    expect_colour progress 3 $((2 + ${#text})) $((i + 5)) "${entry##*:}"
  done
  expect_text progress 3 21 "$(repeat ' ' 35)"
  expect_text progress 40 5 "Statistics"
fi
expect_end progress 0
cmp -s "$work/progress/WM.LOG" <(printf '%s\r\n' "${progress_log[@]}") || fail "progress: -N did not keep the log"

# --- The summary on the status screen, waiting for a key.
if wait_for status "Press key to continue ..."; then
  snapshot status
  read -r y m d < <(date '+%Y %-m %-d')
  same_date=1
  [ "$y $m $d" = "$date_before" ] || same_date=0

  # Title bar, blue on cyan.
  expect_text status 1 1 "╒$(repeat ═ 78)╕"
  expect_text status 1 2 "│ Tallyscribe for Wildmail v0.95$(repeat ' ' 47)│"
  expect_text status 1 3 "╘$(repeat ═ 78)╛"
  expect_colour status 1 80 1 13
  expect_colour status 1 32 2 13
  expect_colour status 33 79 2 "?3"
  expect_colour status 80 80 2 13
  expect_colour status 1 80 3 13

  # The box, yellow on blue, with the panel title white on green.
  expect_text status 1 4 " ╒═ ECHOMAIL $(repeat ═ 25)╤$(repeat ═ 39)╕ "
  expect_text status 1 24 " ╘$(repeat ═ 36)╧$(repeat ═ 39)╛ "
  for r in $(seq 5 23); do
    for c in 2 39 50 59 69 79; do
      [ "$(cells "$r" "$c" "$c")" = "│" ] || fail "status: no frame bar in row $r column $c"
    done
    expect_colour status 1 2 "$r" e1
    expect_colour status 39 52 "$r" e1
    expect_colour status 79 80 "$r" e1
  done
  expect_colour status 1 3 4 e1
  expect_colour status 4 13 4 f2
  expect_colour status 14 80 4 e1
  expect_colour status 1 80 24 e1

  # Labels.
  for label in "40 5 Statistics" "40 6 for month" "42 19 Current" "42 20 Session" "42 21 Total" \
    "42 22 Average" "42 23 Incr. %" "52 5 tossed" "53 6 msgs" "61 5 recvd." "61 6 kBytes" \
    "71 5 packed" "71 6 kBytes"; do
    read -r c r text <<<"$label"
    expect_text status "$c" "$r" "$text"
  done

  # Month rows with two-digit year labels of the month in progress (the
  # history was created today): this year's for the months before it, last
  # year's from it on.
  names=(Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  for mo in $(seq 1 12); do
    r=$((mo + 6))
    expect_text status 42 "$r" "${names[$((mo - 1))]} "
    if ((same_date)); then
      label=$((mo < month ? year % 100 : (year - 1) % 100))
      expect_text status 46 "$r" "$(printf '%02d ' "$label")"
    fi
    # Fresh history: every month shows 0 in all three columns.
    expect_text status 53 "$r" "    0"
    expect_text status 62 "$r" "     0"
    expect_text status 72 "$r" "     0"
  done
  expect_text status 53 19 "    0"
  expect_text status 62 19 "     0"
  expect_text status 72 19 "     0"

  # The Session row: what this run booked.
  expect_text status 53 20 "  777"
  expect_text status 62 20 "  1999"
  expect_text status 72 20 "   778"
  expect_colour status 53 57 20 a1
  expect_colour status 62 67 20 a1
  expect_colour status 72 77 20 a1
  expect_colour status 53 57 7 a1

  # Total and Average of the twelve month rows; Incr. % blank, as nothing
  # was counted a year earlier.
  for r in 21 22; do
    expect_text status 53 "$r" "    0"
    expect_text status 62 "$r" "     0"
    expect_text status 72 "$r" "     0"
    expect_colour status 53 57 "$r" a1
  done
  expect_text status 50 23 "│     $(repeat ' ' 3)│$(repeat ' ' 9)│$(repeat ' ' 9)│"

  # The left panel, light green on blue, and the prompt below it.
  # 1999999 / 777 = 2574.0013; x 0.6 = 1544.4; 777 / 365 = 2.1; 1999999 / 365000 = 5.5
  panel=(
    "Total amount of received echomail"
    "        1999999 bytes"
    "            777 messages"
    "Total amount of forwarded echomail"
    "         778777 bytes"
    "Average message size"
    "   plain message text :  1544 bytes"
    "   complete ftsc size :  2574 bytes"
    "Averages per day:"
    "   messages:      2"
    "   kbytes  :      5"
    "Press key to continue ..."
  )
  for i in "${!panel[@]}"; do
    expect_text status 3 $((i + 5)) "$(printf '%-36s' "${panel[$i]}")"
    expect_colour status 3 $((2 + ${#panel[$i]})) $((i + 5)) a1
  done

  # The status line, black on light grey.
  path="$(cd "$work/status" && pwd -P)/WM.LOG"
  if ((same_date)); then
    expect_text status 1 25 "$(printf '%-15s%-35.35s%s' ' WM.LOG file:' "$path" " processing date : $run_date")"
  fi
  expect_colour status 1 80 25 07

  tm send-keys -t e2e:status " "
fi
expect_end status 0
if [ -f "$work/status.raw" ]; then
  plain_stream status >"$work/status.plain"
  missing=$(in_order "$work/status.plain" "Press key to continue ..." "write echomail data - pls wait" \
    "write uplink data - pls wait" "write downlink data - pls wait" "write aka data - pls wait") ||
    fail "status: after the key, '$missing' was not shown in its turn"
else
  fail "status: the window's output was not recorded"
fi
# Bytes of the log not yet counted: a counted head shorter than a block
# stays in the log, remembered in ZRTSKIP.DAT, and the next pass skips it.
uncounted() {
  local len=0
  [ -f "$1/ZRTSKIP.DAT" ] && len=$(awk '$1 == "head" { print $7; exit }' "$1/ZRTSKIP.DAT")
  echo $(($(stat -c %s "$1/WM.LOG") - ${len:-0}))
}
[ "$(uncounted "$work/status")" -eq 0 ] || fail "status: the log was not emptied"

# --- The quiet run: the banner instead of the status screen, no summary.
expect_end quiet 0
if [ -f "$work/quiet.raw" ]; then
  plain_stream quiet >"$work/quiet.plain"
  path="$(cd "$work/quiet" && pwd -P)/WM.LOG"
  grep -qF "Tallyscribe for Wildmail 2.0x - Version 0.95" "$work/quiet.plain" || fail "quiet: no banner"
  if [ "$(date '+%Y %-m %-d')" = "$date_before" ]; then
    grep -qF "processing $path for day $run_date" "$work/quiet.plain" ||
      fail "quiet: no 'processing $path for day $run_date' line"
  fi
  for absent in "pls wait" "ECHOMAIL" "- search" "Press key"; do
    grep -qF -- "$absent" "$work/quiet.plain" && fail "quiet: '$absent' was shown"
  done
else
  fail "quiet: the window's output was not recorded"
fi
[ "$(uncounted "$work/quiet")" -eq 0 ] || fail "quiet: the log was not emptied"

finish "status screen terminal"
