# Cells and colours of a tmux window, for the terminal scripts (sourced after
# tmux_harness.sh, which gives tm, fail and $work).

# term_start NAME COLUMNS ROWS SHELL-COMMAND: runs the command in its own
# window of that size in $work/NAME. Afterwards the window shows
# "EXIT=<code>" and whether the terminal has line editing and echo back.
term_start() {
  local name=$1 columns=$2 rows=$3 command=$4
  mkdir -p "$work/$name"
  local script="$work/$name.sh"
  cat >"$script" <<SCRIPT
cd '$work/$name'
while [ ! -e '$work/$name.go' ]; do sleep 0.02; done
$command
echo "EXIT=\$?"
stty -a | tr ' ;' '\n\n' | grep -x -e icanon -e -icanon -e echo -e -echo | tr '\n' ' '
echo
exec sleep 600
SCRIPT
  if tm has-session 2>/dev/null; then
    tm new-window -d -n "$name" -c "$work/$name" "sh '$script'"
  else
    tm new-session -d -s e2e -n "$name" -x "$columns" -y "$rows" -c "$work/$name" "sh '$script'"
  fi
  tm resize-window -t "e2e:$name" -x "$columns" -y "$rows" 2>/dev/null || true
  touch "$work/$name.go"
}

term_capture() { tm capture-pane -p -N -t "e2e:$1" "${@:2}" 2>/dev/null; }

# term_wait NAME TEXT: polls the window until it shows the text (fixed string).
term_wait() {
  local name=$1 text=$2 tries=0
  until term_capture "$name" | grep -qF -- "$text"; do
    tries=$((tries + 1))
    if ((tries > 300)); then
      fail "$name: '$text' did not appear; the window shows:"
      term_capture "$name" | sed 's/^/    | /'
      return 1
    fi
    sleep 0.03
  done
}

# term_wait_size NAME COLUMNS ROWS: the window has been resized.
term_wait_size() {
  local tries=0
  until [ "$(tm display-message -p -t "e2e:$1" '#{pane_width}x#{pane_height}')" = "$2x$3" ]; do
    tries=$((tries + 1))
    ((tries > 100)) && { fail "$1: the window did not become $2 x $3"; return 1; }
    sleep 0.03
  done
}

# term_snapshot NAME: the window with its colours, in one capture, into the
# arrays shown_text (the characters of each row) and shown_attr (per cell two
# hex digits, text colour and background as PC colour numbers, "x" for the
# terminal's default).
term_snapshot() {
  term_capture "$1" -e >"$work/$1.snap"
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

# term_cells ROW FROM TO: the characters of a row of the last snapshot.
term_cells() {
  local line
  printf -v line '%-200s' "${shown_text[$(($1 - 1))]:-}"
  printf '%s' "${line:$(($2 - 1)):$(($3 - $2 + 1))}"
}

# term_expect_row NAME ROW TEXT: the whole row, trailing blanks aside.
term_expect_row() {
  local got
  got=$(term_cells "$2" 1 200 | sed 's/ *$//')
  [ "$got" = "$3" ] || fail "$1: row $2 is '$got', expected '$3'"
}

# term_expect_text NAME COLUMN ROW TEXT: the text stands there.
term_expect_text() {
  local got
  got=$(term_cells "$3" "$2" $(($2 + ${#4} - 1)))
  [ "$got" = "$4" ] || fail "$1: row $3 column $2: '$got', expected '$4'"
}

# term_expect_colour NAME FROM TO ROW COLOURS: each cell in the columns shows
# the colours (two hex digits, text colour and background; "?" for either).
term_expect_colour() {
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

# term_expect_end NAME CODE: the program ended with the code and put the
# terminal back (line editing and echo).
term_expect_end() {
  term_wait "$1" "EXIT=" || return 0
  local code modes
  code=$(term_capture "$1" | sed -n 's/^EXIT=\([0-9]*\) *$/\1/p' | tail -1)
  [ "$code" = "$2" ] || fail "$1: exit code '$code', expected $2"
  modes=$(term_capture "$1" | grep -E '^-?icanon ' | tail -1 | sed 's/ *$//')
  [ "$modes" = "icanon echo" ] || fail "$1: terminal not restored: '$modes'"
}

# term_expect_left_clear NAME CODE: the program's last screen was its final
# clear: the shell's next line stands in the top row.
term_expect_left_clear() {
  term_wait "$1" "EXIT=" || return 0
  [ "$(term_capture "$1" | head -1 | sed 's/ *$//')" = "EXIT=$2" ] || {
    fail "$1: the screen was not left clear; the window shows:"
    term_capture "$1" | sed 's/^/    | /'
  }
}

# term_expect_nothing_left NAME: the program left nothing on the normal
# screen of a terminal with an alternate screen: only blank rows above the
# shell's next line.
term_expect_nothing_left() {
  term_wait "$1" "EXIT=" || return 0
  term_capture "$1" | sed '/^EXIT=/,$d' | grep -q '[^ ]' && {
    fail "$1: the screen was not left clear; the window shows:"
    term_capture "$1" | sed 's/^/    | /'
  }
  return 0
}

term_repeat() {
  local out="" i
  for ((i = 0; i < $2; i++)); do out+=$1; done
  printf '%s' "$out"
}
