#!/usr/bin/env bash
# The screen on terminals of other sizes than 80 x 25, driven through tmux:
# 80 x 24 shows the status line in its last row instead of the frame's
# bottom edge; a smaller terminal shows what fits and asks to be enlarged;
# a resize while the program waits repaints at once. Also the last screen
# on terminals without an alternate screen (TERM=linux, TERM=vt100).
set -euo pipefail
export LC_ALL=C.UTF-8
bin=$(realpath "$1")
source "$(dirname "$0")/lib/tmux_harness.sh"
source "$(dirname "$0")/lib/screen_cells.sh"

# A directory with fresh history files and a small log.
prepare() {
  local dir="$work/$1"
  mkdir -p "$dir"
  (cd "$dir" && printf 'AGREE\n' | "$bin" -R >/dev/null)
  printf '%s\r\n' \
    '+  0000AB01.PKT  -  1234567 bytes, type 2+' \
    '!  From: 2:100/1.0   To: 2:100/9.0' \
    '#    Conf: AREA.ONE                    Toss: 400   Dupes: 0   Board: 001' \
    '  Packing mail for 2:100/50.0 (654321 bytes)' >"$dir/WM.LOG"
}

read -r year month day < <(date '+%Y %-m %-d')
run_date="$month/$day/$year"

# The status line of a run in $work/NAME, as the screen shows it.
status_line() {
  printf '%-15s%-35.35s%s' ' WM.LOG file:' "$(cd "$work/$1" && pwd -P)/WM.LOG" " processing date : $run_date"
}

# check_status_screen NAME LINES: the summary's screen on a terminal of 80
# columns and 24 or 25 rows.
check_status_screen() {
  local name=$1 lines=$2
  snapshot "$name"
  expect_text "$name" 1 1 "╒$(repeat ═ 78)╕"
  expect_colour "$name" 1 80 1 13
  expect_text "$name" 1 4 " ╒═ ECHOMAIL $(repeat ═ 25)╤$(repeat ═ 39)╕ "
  expect_text "$name" 3 16 "Press key to continue ..."
  expect_text "$name" 39 23 "│  Incr. % │"
  expect_colour "$name" 1 2 23 e1
  expect_text "$name" 53 20 "  400"
  expect_colour "$name" 53 57 20 a1
  if ((lines == 25)); then
    expect_text "$name" 1 24 " ╘$(repeat ═ 36)╧$(repeat ═ 39)╛ "
    expect_colour "$name" 1 80 24 e1
  else
    grep -qF "╧" "$work/$name.text" && fail "$name: the frame's bottom edge is shown at 80 x 24"
  fi
  if [ "$(date '+%Y %-m %-d')" = "$year $month $day" ]; then
    expect_text "$name" 1 "$lines" "$(status_line "$name")"
  else
    expect_text "$name" 1 "$lines" " WM.LOG file:"
  fi
  expect_colour "$name" 1 80 "$lines" 07
  [ "${#shown_text[@]}" -eq "$lines" ] || fail "$name: ${#shown_text[@]} rows captured, expected $lines"
}

# check_small NAME COLUMNS ROWS: rows 1.. cut to the terminal's width, the
# last row asking for 80 x 25, in the status line's colours.
check_small() {
  local name=$1 columns=$2 rows=$3
  snapshot "$name"
  expect_text "$name" 1 1 "╒$(repeat ═ $((columns - 1)))"
  expect_text "$name" 1 4 " ╒═ ECHOMAIL $(repeat ═ 25)╤$(repeat ═ $((columns - 39)))"
  expect_text "$name" 3 16 "Press key to continue ..."
  expect_colour "$name" 1 "$columns" 1 13
  expect_colour "$name" 1 2 "$((rows - 1))" e1
  local message
  printf -v message '%-*s' "$columns" "enlarge the terminal to 80 x 25 (now $columns x $rows)"
  expect_text "$name" 1 "$rows" "$message"
  expect_colour "$name" 1 "$columns" "$rows" 07
  [ "${#shown_text[@]}" -eq "$rows" ] || fail "$name: ${#shown_text[@]} rows captured, expected $rows"
}

# --- The summary at 80 x 24, then resized while it waits for the key:
# 80 x 25, 60 x 20, 80 x 24 again; the key ends it.
prepare resize
window resize 80 24 "'$bin' -P -S"
if wait_for resize "Press key to continue ..."; then
  check_status_screen resize 24
  tm resize-window -t e2e:resize -x 80 -y 25
  term_wait_size resize 80 25 && wait_for resize "╘═══" && check_status_screen resize 25
  tm resize-window -t e2e:resize -x 60 -y 20
  term_wait_size resize 60 20 && wait_for resize "enlarge the terminal to 80 x 25 (now 60 x 20)" &&
    check_small resize 60 20
  tm resize-window -t e2e:resize -x 80 -y 24
  term_wait_size resize 80 24 && wait_for resize " WM.LOG file:" && check_status_screen resize 24
  tm send-keys -t e2e:resize " "
fi
term_expect_end resize 0
term_expect_nothing_left resize

# --- 60 x 20 from the start, then at the help screen's line input a resize
# to 40 x 10 and back.
window small_help 60 20 "'$bin' -?"
if wait_for small_help "enlarge the terminal to 80 x 25 (now 60 x 20)"; then
  snapshot small_help
  term_expect_row small_help 1 "Tallyscribe for Wildmail 2.0x - Version 0.95"
  term_expect_row small_help 18 "  -E      search for errors"
  term_expect_row small_help 19 ""
  expect_colour small_help 1 60 1 '7[0x]'
  expect_text small_help 1 20 "$(printf '%-60s' 'enlarge the terminal to 80 x 25 (now 60 x 20)')"
  expect_colour small_help 1 60 20 07
  tm resize-window -t e2e:small_help -x 40 -y 10
  if term_wait_size small_help 40 10 && wait_for small_help "enlarge the terminal to 80 x 25 (now 40"; then
    snapshot small_help
    term_expect_row small_help 1 "Tallyscribe for Wildmail 2.0x - Version"
    term_expect_row small_help 9 "  -S      display echomail status"
    term_expect_row small_help 10 "enlarge the terminal to 80 x 25 (now 40"
  fi
  tm resize-window -t e2e:small_help -x 80 -y 25
  term_wait_size small_help 80 25 && wait_for small_help "press [ENTER] to continue"
  tm send-keys -t e2e:small_help "typed" Enter
fi
term_expect_end small_help 0
term_expect_nothing_left small_help

# --- A path with letters from outside ASCII: "ä" as its code page glyph,
# "€" (none in code page 437) as one "?".
prepare "bär€"
window utf8 80 25 "cd '$work/bär€' && '$bin' -S"
if wait_for utf8 "Press key to continue ..."; then
  snapshot utf8
  shown_path="$(cd "$work/bär€" && pwd -P)/WM.LOG"
  expect_text utf8 16 25 "${shown_path//€/?}"
  expect_colour utf8 1 80 25 07
  tm send-keys -t e2e:utf8 " "
fi
term_expect_end utf8 0

# --- Terminals without an alternate screen: the final clear reaches the
# screen; a run that ends without one keeps its last screen readable.
for type in linux vt100; do
  window "help_$type" 80 25 "echo before; TERM=$type '$bin' '-?'"
  if wait_for "help_$type" "press [ENTER] to continue"; then
    snapshot "help_$type"
    term_expect_row "help_$type" 1 "Tallyscribe for Wildmail 2.0x - Version 0.95"
    term_expect_row "help_$type" 20 "press [ENTER] to continue"
    tm send-keys -t "e2e:help_$type" Enter
  fi
  term_expect_end "help_$type" 0
  term_expect_left_clear "help_$type" 0
  capture "help_$type" | grep -qF "Tallyscribe" && fail "help_$type: the help text stayed after the end"

  prepare "status_$type"
  window "status_$type" 80 25 "TERM=$type '$bin' -P -S"
  if wait_for "status_$type" "Press key to continue ..."; then
    snapshot "status_$type"
    expect_text "status_$type" 1 25 " WM.LOG file:"
    expect_text "status_$type" 3 16 "Press key to continue ..."
    if [ "$type" = linux ]; then
      # Eight colours: the bright ones through bold. (Runs of blanks are
      # erased in the background colour, so only written cells are checked.)
      expect_colour "status_$type" 1 80 1 13
      expect_colour "status_$type" 2 2 5 e1
      expect_colour "status_$type" 3 27 16 a1
      expect_colour "status_$type" 2 13 25 07
    else
      # No colours: a background other than black in reverse video.
      expect_colour "status_$type" 1 80 25 rr
      expect_colour "status_$type" 1 80 1 rr
    fi
    tm send-keys -t "e2e:status_$type" " "
  fi
  term_expect_end "status_$type" 0
  term_expect_left_clear "status_$type" 0
  capture "status_$type" | grep -qE "WM.LOG file|ECHOMAIL|pls wait" &&
    fail "status_$type: the status display stayed after the end"

  window "refuse_$type" 80 25 "TERM=$type '$bin' -R -Q"
  if wait_for "refuse_$type" " values set to zero:"; then
    tm send-keys -t "e2e:refuse_$type" "agree" Enter
  fi
  term_expect_end "refuse_$type" 1
  # The last screen stays where it was, the shell goes on below it.
  snapshot "refuse_$type"
  term_expect_row "refuse_$type" 1 " Type AGREE if you wish to delete"
  term_expect_row "refuse_$type" 4 " values set to zero:"
  term_expect_row "refuse_$type" 5 "agree"
  term_expect_row "refuse_$type" 6 "EXIT=1"

  window "invalid_$type" 80 25 "TERM=$type '$bin' -Z"
  term_expect_end "invalid_$type" 1
  snapshot "invalid_$type"
  term_expect_row "invalid_$type" 1 "Invalid option: Z"
  term_expect_row "invalid_$type" 2 "EXIT=1"
done

finish "terminal size"
