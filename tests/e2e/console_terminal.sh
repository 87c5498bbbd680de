#!/usr/bin/env bash
# The console on a real terminal, driven through tmux: full-screen output,
# raw keys, the terminal restored on every way out.
set -euo pipefail
bin=$(realpath "$1")
source "$(dirname "$0")/lib/tmux_harness.sh"

screen() { tm capture-pane -p -t "e2e:$1" "${@:2}" 2>/dev/null; }

# The process id of the program started in a window (the child of its shell).
program_pid() {
  local shell tries=0 pid=""
  shell=$(cat "$work/$1.pid")
  while [ -z "$pid" ] && ((tries < 100)); do
    pid=$(ps -o pid= --ppid "$shell" | head -1 | tr -d ' ')
    tries=$((tries + 1))
    [ -n "$pid" ] || sleep 0.05
  done
  echo "$pid"
}

# wait_for NAME TEXT: polls the window until it shows the text (fixed
# string), for up to 60 seconds.
wait_for() {
  local name=$1 text=$2 deadline=$((SECONDS + 60))
  until screen "$name" | grep -qF -- "$text"; do
    if ((SECONDS > deadline)) || ! tm list-windows -F '#W' | grep -qx "$name"; then
      fail "$name: '$text' did not appear; the window shows:"
      screen "$name" | sed 's/^/    | /'
      return 1
    fi
    sleep 0.05
  done
}

# expect_exit NAME CODE: the program ended with the exit code.
expect_exit() {
  end_of "$1" || return 0
  [ "$end_code" = "$2" ] || fail "$1: exit code '$end_code', expected $2"
}

# expect_restored NAME: the program ended and left line editing and echo on.
expect_restored() {
  end_of "$1" || return 0
  [ "$end_modes" = "icanon echo" ] || fail "$1: terminal not restored: '$end_modes'"
}

# Help screen, full screen 80 x 25, light grey on black.
window help 80 25 "'$bin' -?"
if wait_for help "press [ENTER] to continue"; then
  [ "$(screen help | head -1)" = "Tallyscribe for Wildmail 2.0x - Version 0.95" ] || fail "help: first row"
  [ "$(screen help | sed -n 20p)" = "press [ENTER] to continue" ] || fail "help: row 20"
  [ "$(screen help | sed -n 18p)" = "  -E      search for errors" ] || fail "help: row 18"
  first=$(screen help -e | head -1)
  [[ "$first" == *$'\e[37m'* && "$first" == *$'\e[40m'* ]] || fail "help: not light grey on black: $(printf %q "$first")"
  tm send-keys -t e2e:help "typed" Enter
fi
expect_exit help 0
expect_restored help
screen help | grep -qF "Tallyscribe" && fail "help: the help text stayed after the end"

# Reset confirmed with AGREE, typed with editing keys: A G X E E, Left three
# times, R over the X.
window agree 80 25 "'$bin' -R"
if wait_for agree " values set to zero:"; then
  tm send-keys -t e2e:agree "AGXEE" Left Left Left "R" Enter
fi
expect_exit agree 0
expect_restored agree

# Insert and Delete: A G E E, Left Left, Insert, R; then Right Right, Z,
# Left, Delete; End and Backspace only ring the bell.
window agree_keys 80 25 "'$bin' -R"
if wait_for agree_keys " values set to zero:"; then
  tm send-keys -t e2e:agree_keys "AGEE" Left Left IC "R" Right Right "Z" Left DC End BSpace Enter
fi
expect_exit agree_keys 0

# A refused reset: exit 1, the prompt and the answer stay readable.
window refuse 80 25 "echo before; '$bin' -R -Q"
if wait_for refuse " values set to zero:"; then
  tm send-keys -t e2e:refuse "agree" Enter
fi
expect_exit refuse 1
expect_restored refuse
screen refuse | grep -qx "before" || fail "refuse: the normal screen is gone"
screen refuse | grep -qx " Type AGREE if you wish to delete" || fail "refuse: the prompt is not readable"
screen refuse | grep -qx "agree" || fail "refuse: the answer is not readable"

# An invalid option stays readable, its code page glyph shown as Unicode.
window invalid 80 25 "'$bin' -═"
expect_exit invalid 1
screen invalid | grep -qx "Invalid option: ═" || fail "invalid: message not readable"

# A terminal that cannot address the cursor gets the screen as text.
window dumb 80 25 "TERM=dumb '$bin' -R -Q"
if wait_for dumb " values set to zero:"; then
  tm send-keys -t e2e:dumb "no" Enter
fi
expect_exit dumb 1
expect_restored dumb
[ "$(screen dumb | head -1)" = " Type AGREE if you wish to delete" ] || fail "dumb: the prompt is not plain text"

# Keys through a pipe, the screen on the terminal.
window piped 80 25 "printf 'AGREE\\n' | '$bin' -R"
expect_exit piped 0
expect_restored piped

# Keys from the terminal, the screen into a file: no terminal control there.
window to_file 80 25 "'$bin' -R -Q >screen.txt"
deadline=$((SECONDS + 60))
until grep -qs "values set to zero:" "$work/to_file/screen.txt" || ((SECONDS > deadline)); do sleep 0.05; done
if grep -qs "values set to zero:" "$work/to_file/screen.txt"; then
  tm send-keys -t e2e:to_file "AGREE" Enter
else
  fail "to_file: the prompt did not reach the file"
fi
expect_exit to_file 0
expect_restored to_file
if [ -f "$work/to_file/screen.txt" ]; then
  LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$work/to_file/screen.txt" && fail "to_file: control characters in the file"
  grep -qx "AGREE" "$work/to_file/screen.txt" || fail "to_file: the answer is not in the snapshot"
else
  fail "to_file: no output file"
fi

# A terminal smaller than the screen shows what fits and does not crash.
window small 40 10 "'$bin' -R"
if wait_for small " Type AGREE if you wish to delete"; then
  tm send-keys -t e2e:small "AGREE" Enter
fi
expect_exit small 0
window small_help 40 10 "'$bin' -?"
if wait_for small_help "Tallyscribe for Wildmail 2.0x - Versi"; then
  tm send-keys -t e2e:small_help Enter
fi
expect_exit small_help 0

# Growing the terminal while the program waits shows the rest of the screen.
window grow 40 10 "'$bin' -?"
if wait_for grow "Tallyscribe for Wildmail 2.0x - Versi"; then
  [ "$(screen grow | head -1)" = "Tallyscribe for Wildmail 2.0x - Version" ] || fail "grow: not cut at 40 columns"
  tm resize-window -t e2e:grow -x 80 -y 25
  if wait_for grow "press [ENTER] to continue"; then
    [ "$(screen grow | head -1)" = "Tallyscribe for Wildmail 2.0x - Version 0.95" ] || fail "grow: first row not repainted"
    tm send-keys -t e2e:grow Enter
  fi
fi
expect_exit grow 0

# SIGTERM while waiting at the prompt: the terminal is restored.
window term 80 25 "'$bin' -R"
if wait_for term " values set to zero:"; then
  kill -TERM "$(program_pid term)"
fi
expect_exit term 143
expect_restored term

# Ctrl-C at the prompt interrupts the program and restores the terminal.
window interrupt 80 25 "'$bin' -R"
if wait_for interrupt " values set to zero:"; then
  tm send-keys -t e2e:interrupt C-c
fi
expect_exit interrupt 130
expect_restored interrupt

finish "console terminal"
