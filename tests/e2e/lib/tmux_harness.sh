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

# finish WHAT: ends the script, failed when any check failed.
finish() {
  if ((failures)); then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "all $1 checks passed"
}
