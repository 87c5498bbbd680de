# Shared set-up of the tmux end-to-end scripts (sourced, not run): a work
# directory, a private tmux server that is killed at exit, and the failure
# count. Skips the calling script (exit code 77) when tmux is missing.
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: terminal checks skipped"
  exit 77
fi
work=$(mktemp -d)
socket="tallyscribe-e2e-$$"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The end of a window's script, to put after the program's command: the
# exit code and whether the terminal has line editing and echo back, as the
# two lines "EXIT=<code>" and, for example, "icanon echo", written at once so
# that a capture never shows the first without the second; then the window
# stays open.
window_end='code=$?
modes=$(stty -a | tr " ;" "\n\n" | grep -x -e icanon -e -icanon -e echo -e -echo | tr "\n" " ")
printf "EXIT=%s\n%s\n" "$code" "$modes"
exec sleep 600'

# end_of NAME: sets end_code and end_modes (for example "0" and "icanon
# echo") from the window's last end lines, once its script has written them.
# Waits up to 60 seconds for the program to end; false, after a failure,
# when it does not.
end_of() {
  local deadline=$((SECONDS + 60)) found
  end_code="" end_modes=""
  while :; do
    found=$(tm capture-pane -p -t "e2e:$1" 2>/dev/null | awk '
      /^EXIT=[0-9]+ *$/ {
        code = $1
        sub(/^EXIT=/, "", code)
        if ((getline modes) > 0) { sub(/ +$/, "", modes); last = code " " modes }
      }
      END { if (last != "") print last }') || true
    if [ -n "$found" ]; then
      end_code=${found%% *}
      end_modes=${found#* }
      return 0
    fi
    if ((SECONDS > deadline)); then
      fail "$1: the program did not end; the window shows:"
      tm capture-pane -p -t "e2e:$1" 2>/dev/null | sed 's/^/    | /'
      return 1
    fi
    sleep 0.05
  done
}

# finish WHAT: ends the script, failed when any check failed.
finish() {
  if ((failures)); then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "all $1 checks passed"
}
