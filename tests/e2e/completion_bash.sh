#!/usr/bin/env bash
# The bash completion of p_zrt: sourced into bash, asked as bash asks it
# (COMP_WORDS split at the word breaks, COMP_CWORD), the candidates in
# COMPREPLY for the options in either case, the long options and the files.
#   bash completion_bash.sh <path to p_zrt> <source dir>
set -euo pipefail
source_dir=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

source "$source_dir/completion/p_zrt.bash"
complete -p p_zrt | grep -q -- '-F _p_zrt' || fail "no completion registered for p_zrt"

mkdir -p "$work/dir/mail" "$work/dir/mailbox" "$work/dir/with space"
touch "$work/dir/mail.log" "$work/dir/mail/WM.LOG" "$work/dir/notes.txt" "$work/dir/with space/WM.LOG"
cd "$work/dir"

# expect WORDS... -- CANDIDATES...: completing the last word gives exactly
# the candidates (in any order).
expect() {
  local words=() want=()
  while [ "$1" != "--" ]; do words+=("$1"); shift; done
  shift
  want=("$@")
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMPREPLY=()
  _p_zrt p_zrt "${words[-1]}" "${words[-2]:-}"
  local got sorted_want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
  sorted_want=$(printf '%s\n' "${want[@]}" | sort)
  [ "$got" = "$sorted_want" ] ||
    fail "'${words[*]}': got [$(echo "$got" | tr '\n' ' ')], expected [$(echo "$sorted_want" | tr '\n' ' ')]"
}

expect p_zrt - -- '-?' -H -S -P -T -R -M -X -F -N -Q -E -h -s -p -t -r -m -x -f -n -q -e \
  --help --version --json= --csv= --html= \
  --post= --post-area= --post-from= --post-to= --post-password= --post-origin=
expect p_zrt -s -- -s
expect p_zrt -P -S -- -S
expect p_zrt '-?' -- '-?'
expect p_zrt --h -- --help --html=
expect p_zrt --v -- --version
expect p_zrt --j -- --json=
expect p_zrt -Z --
# The log path: files and directories, also after options.
expect p_zrt "" -- mail mail.log mailbox notes.txt "with space"
expect p_zrt ma -- mail mail.log mailbox
expect p_zrt -P -S mail/ -- mail/WM.LOG
expect p_zrt "with" -- "with space"
expect p_zrt "$work/dir/no" -- "$work/dir/notes.txt"
# Output files, with "=" a word break (bash's default) and without.
expect p_zrt --csv = "" -- mail mail.log mailbox notes.txt "with space"
expect p_zrt --json = no -- notes.txt
expect p_zrt --html=no -- --html=notes.txt
expect p_zrt --post -- --post= --post-area= --post-from= --post-to= --post-password= --post-origin=
expect p_zrt --post-f -- --post-from=
expect p_zrt --post = "" -- mail mailbox "with space"
expect p_zrt --post=ma -- --post=mail --post=mailbox
expect p_zrt --post-area = S --
expect p_zrt --post-from=2 --

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "bash completion: all checks passed"
