# Shared set-up of the tmux end-to-end scripts (sourced, not run): a work
# directory, a private tmux server that is killed at exit, the failure
# count, and windows with their captured cells and colours. Skips the calling script (exit code 77) when tmux is missing.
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

# window NAME COLUMNS ROWS SHELL-COMMAND [record]: runs the command in its
# own window of that size in $work/NAME, once the window has its size; with
# "record", the window's raw output goes to $work/NAME.raw from before the
# program starts. The window's shell writes its process id to
# $work/NAME.pid and outlives an interrupt of the program. Afterwards the
# window shows the end lines of window_end and stays open.
window() {
  local name=$1 columns=$2 rows=$3 command=$4
  mkdir -p "$work/$name"
  local script="$work/$name.sh"
  cat >"$script" <<SCRIPT
cd '$work/$name'
echo \$\$ >'$work/$name.pid'
trap 'true' INT
while [ ! -e '$work/$name.go' ]; do sleep 0.02; done
$command
$window_end
SCRIPT
  if tm has-session 2>/dev/null; then
    tm new-window -d -n "$name" -c "$work/$name" "sh '$script'"
  else
    tm new-session -d -s e2e -n "$name" -x "$columns" -y "$rows" -c "$work/$name" "sh '$script'"
  fi
  tm resize-window -t "e2e:$name" -x "$columns" -y "$rows" 2>/dev/null || true
  [ "${5:-}" = record ] && tm pipe-pane -O -t "e2e:$name" "cat >>'$work/$name.raw'"
  touch "$work/$name.go"
}

capture() { tm capture-pane -p -N -t "e2e:$1" "${@:2}" 2>/dev/null; }

# wait_for NAME TEXT: polls the window until it shows the text (fixed
# string), for up to 60 seconds.
wait_for() {
  local name=$1 text=$2 deadline=$((SECONDS + 60))
  until capture "$name" | grep -qF -- "$text"; do
    if ((SECONDS > deadline)); then
      fail "$name: '$text' did not appear; the window shows:"
      capture "$name" | sed 's/^/    | /'
      return 1
    fi
    sleep 0.03
  done
}

# snapshot NAME: the window with its colours, in one capture, into the
# arrays shown_text (the characters of each row) and shown_attr (per cell two
# hex digits, text colour and background as PC colour numbers, "x" for the
# terminal's default).
snapshot() {
  capture "$1" -e >"$work/$1.snap"
  perl -CSD -ne '
    BEGIN { @pc = (0, 4, 2, 6, 1, 5, 3, 7); ($fg, $bg, $bold, $rev) = ("x", "x", 0, 0); }
    chomp;
    my ($text, $attr) = ("", "");
    while (length) {
      if (s/^\e\[([0-9;:]*)m//) {
        my @p = split /[;:]/, $1;
        @p = (0) unless @p;
        while (@p) {
          my $c = shift @p;
          $c = 0 if $c eq "";
          if ($c == 0) { ($fg, $bg, $bold, $rev) = ("x", "x", 0, 0); }
          elsif ($c == 1) { $bold = 1; }
          elsif ($c == 7) { $rev = 1; }
          elsif ($c == 22) { $bold = 0; }
          elsif ($c == 27) { $rev = 0; }
          elsif ($c >= 30 && $c <= 37) { $fg = $pc[$c - 30]; }
          elsif ($c >= 90 && $c <= 97) { $fg = $pc[$c - 90] + 8; }
          elsif ($c == 39) { $fg = "x"; }
          elsif ($c >= 40 && $c <= 47) { $bg = $pc[$c - 40]; }
          elsif ($c >= 100 && $c <= 107) { $bg = $pc[$c - 100] + 8; }
          elsif ($c == 49) { $bg = "x"; }
          elsif (($c == 38 || $c == 48) && @p >= 2 && $p[0] == 5) {
            shift @p;
            my $n = shift @p;
            my $v = $n < 8 ? $pc[$n] : $n < 16 ? $pc[$n - 8] + 8 : "?";
            if ($c == 38) { $fg = $v; } else { $bg = $v; }
          }
        }
      } elsif (s/^\e\[[0-9;:?]*[A-Za-z]//) {
      } else {
        s/^(.)//s;
        $text .= $1;
        my $f = ($fg ne "x" && $fg < 8 && $bold) ? $fg + 8 : $fg;
        my @c = $rev ? ("r", "r") : ($f, $bg);
        $attr .= join "", map { $_ eq "x" || $_ eq "?" || $_ eq "r" ? $_ : sprintf "%x", $_ } @c;
      }
    }
    print STDOUT "$text\n";
    print STDERR "$attr\n";
  ' "$work/$1.snap" >"$work/$1.text" 2>"$work/$1.attr"
  mapfile -t shown_text <"$work/$1.text"
  mapfile -t shown_attr <"$work/$1.attr"
}

# cells ROW FROM TO: the characters of a row of the last snapshot.
cells() {
  local line
  printf -v line '%-200s' "${shown_text[$(($1 - 1))]:-}"
  printf '%s' "${line:$(($2 - 1)):$(($3 - $2 + 1))}"
}

# expect_text NAME COLUMN ROW TEXT: the text stands there.
expect_text() {
  local got
  got=$(cells "$3" "$2" $(($2 + ${#4} - 1)))
  [ "$got" = "$4" ] || fail "$1: row $3 column $2: '$got', expected '$4'"
}

# expect_colour NAME FROM TO ROW COLOURS: each cell in the columns shows the
# colours (two hex digits, text colour and background; "?" for either).
expect_colour() {
  local line c got
  line=${shown_attr[$(($4 - 1))]:-}
  for ((c = $2; c <= $3; c++)); do
    got=${line:$((2 * (c - 1))):2}
    # shellcheck disable=SC2053
    if [[ $got != $5 ]]; then
      fail "$1: row $4 column $c has colours '$got', expected '$5'"
      return
    fi
  done
}

repeat() {
  local out="" i
  for ((i = 0; i < $2; i++)); do out+=$1; done
  printf '%s' "$out"
}

# finish WHAT: ends the script, failed when any check failed.
finish() {
  if ((failures)); then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "all $1 checks passed"
}
