#!/usr/bin/env bash
# The screen a run leaves on the terminal, after a refused reset, on
# terminals with an alternate screen (xterm-256color: the rows are printed on
# the normal screen) and without one (linux, vt100: the last screen stays
# where it is). Every row stays, the status line included, moved up by one
# row or more with the cursor below it, on 80 x 25 and on 80 x 24 (where the
# screen's row 24 is left out). The rows are compared with the program's own
# text snapshot of its last screen, taken in a pipe in the same directory.
set -euo pipefail
export LC_ALL=C.UTF-8
bin=$(realpath "$1")
source "$(dirname "$0")/lib/tmux_harness.sh"

# The last text snapshot of a refused reset in $work/NAME (25 rows).
reference_rows() {
  mkdir -p "$work/$1"
  (cd "$work/$1" && printf 'no\n' | "$bin" -R >"$work/$1.pipe") || true
  tail -n 26 "$work/$1.pipe" | head -n 25 >"$work/$1.model"
  mapfile -t model <"$work/$1.model"
}

# A row of the window, without trailing blanks.
shown_row() { local row=${shown_text[$(($1 - 1))]:-}; printf '%s' "${row%"${row##*[! ]}"}"; }

for type in linux vt100 xterm-256color; do
  for lines in 25 24; do
    name="refuse_${type//-/_}_$lines"
    reference_rows "$name"
    ((${#model[@]} == 25)) || { fail "$name: the pipe run gave ${#model[@]} rows"; continue; }
    [[ ${model[24]} == " WM.LOG file:"* ]] || fail "$name: the pipe run's last row is not the status line"
    # No end lines of the window's own: they would scroll the kept screen.
    window "$name" 80 "$lines" "TERM=$type '$bin' -R; echo \$? >'$work/$name.rc'; exec sleep 600"
    wait_for "$name" " values set to zero:" || continue
    tm send-keys -t "e2e:$name" "no"
    wait_for "$name" "│no " || continue
    tm send-keys -t "e2e:$name" Enter
    deadline=$((SECONDS + 60))
    until [ -s "$work/$name.rc" ] || ((SECONDS > deadline)); do sleep 0.05; done
    [ "$(cat "$work/$name.rc" 2>/dev/null)" = 1 ] || { fail "$name: exit code '$(cat "$work/$name.rc" 2>/dev/null)', expected 1"; continue; }
    sleep 0.2  # the terminal has taken the last bytes
    snapshot "$name"

    # The model rows each terminal row shows after the end, from the top.
    if ((lines == 25)); then
      rows=({2..25})
    elif [ "$type" = xterm-256color ]; then
      rows=({3..25})  # all 25 rows printed on the normal screen
    else
      rows=({2..23} 25)  # the screen as shown (row 24 left out), one row up
    fi
    for ((t = 1; t <= ${#rows[@]}; t++)); do
      want=${model[$((rows[t - 1] - 1))]}
      want=${want%"${want##*[! ]}"}
      got=$(shown_row "$t")
      [ "$got" = "$want" ] || fail "$name: terminal row $t shows '$got', expected screen row ${rows[t - 1]} '$want'"
    done
    [ -z "$(shown_row $((${#rows[@]} + 1)))" ] || fail "$name: the row below the kept screen is not empty"
    ((${#rows[@]} + 1 == lines)) || fail "$name: the kept screen does not end one row above the bottom"
    # On the colour terminal without an alternate screen the status line
    # keeps its colours: black on light grey.
    if [ "$type" = linux ]; then expect_colour "$name" 2 13 $((lines - 1)) 07; fi
  done
done

finish "kept screen"
