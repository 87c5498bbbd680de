# Checks of a tmux window's size, rows and last screen, for the terminal
# scripts (sourced after tmux_harness.sh, which gives the windows and their
# cells).

# term_wait_size NAME COLUMNS ROWS: the window has been resized.
term_wait_size() {
  local tries=0
  until [ "$(tm display-message -p -t "e2e:$1" '#{pane_width}x#{pane_height}')" = "$2x$3" ]; do
    tries=$((tries + 1))
    ((tries > 100)) && { fail "$1: the window did not become $2 x $3"; return 1; }
    sleep 0.03
  done
}

# term_expect_row NAME ROW TEXT: the whole row, trailing blanks aside.
term_expect_row() {
  local got
  got=$(cells "$2" 1 200 | sed 's/ *$//')
  [ "$got" = "$3" ] || fail "$1: row $2 is '$got', expected '$3'"
}

# term_expect_end NAME CODE: the program ended with the code and put the
# terminal back (line editing and echo).
term_expect_end() {
  end_of "$1" || return 0
  [ "$end_code" = "$2" ] || fail "$1: exit code '$end_code', expected $2"
  [ "$end_modes" = "icanon echo" ] || fail "$1: terminal not restored: '$end_modes'"
}

# term_expect_left_clear NAME CODE: the program's last screen was its final
# clear: the shell's next line stands in the top row.
term_expect_left_clear() {
  wait_for "$1" "EXIT=" || return 0
  [ "$(capture "$1" | head -1 | sed 's/ *$//')" = "EXIT=$2" ] || {
    fail "$1: the screen was not left clear; the window shows:"
    capture "$1" | sed 's/^/    | /'
  }
}

# term_expect_nothing_left NAME: the program left nothing on the normal
# screen of a terminal with an alternate screen: only blank rows above the
# shell's next line.
term_expect_nothing_left() {
  wait_for "$1" "EXIT=" || return 0
  capture "$1" | sed '/^EXIT=/,$d' | grep -q '[^ ]' && {
    fail "$1: the screen was not left clear; the window shows:"
    capture "$1" | sed 's/^/    | /'
  }
  return 0
}
