#!/usr/bin/env bash
# Installs the program into a temporary prefix and checks what a user gets:
# an executable that shows its help screen, a manual page that renders
# cleanly and documents every option, and the bash completion where
# bash-completion loads it; the Debian package holds the same files.
#   bash install.sh <path to p_zrt> <source dir>
set -euo pipefail
binary=$1
source_dir=$2

fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

# The executable's own build directory is reused when it is one (fast);
# otherwise the project is configured and built afresh.
build_dir=$(cd "$(dirname "$binary")" 2>/dev/null && pwd || true)
if [ -z "$build_dir" ] || [ ! -f "$build_dir/cmake_install.cmake" ]; then
  build_dir=$tmp/build
  cmake -S "$source_dir" -B "$build_dir" -DTS_BUILD_TESTS=OFF >/dev/null || fail "configure failed"
  cmake --build "$build_dir" >/dev/null || fail "build failed"
fi
cmake --install "$build_dir" --prefix "$prefix" >"$tmp/install.out" 2>&1 ||
  { cat "$tmp/install.out" >&2; fail "cmake --install failed"; }

installed=$prefix/bin/p_zrt
manpage=$prefix/share/man/man1/p_zrt.1
[ -x "$installed" ] || fail "$installed is missing or not executable"
[ -f "$manpage" ] || fail "$manpage is missing"

# The installed executable runs: the help screen, ended by the end of input.
mkdir "$tmp/run"
set +e
(cd "$tmp/run" && "$installed" '-?' </dev/null >"$tmp/help.out" 2>"$tmp/help.err")
rc=$?
set -e
[ "$rc" -eq 0 ] || { cat "$tmp/help.out" "$tmp/help.err" >&2; fail "p_zrt -? exited with $rc"; }
grep -qF "Tallyscribe for Wildmail 2.0x - Version 0.95" "$tmp/help.out" || fail "help text has no version line"
grep -qF "  -S      display echomail status" "$tmp/help.out" || fail "help text has no -S line"
[ -z "$(ls -A "$tmp/run")" ] || fail "p_zrt -? created files: $(ls -A "$tmp/run")"

# The manual page renders without a single groff warning.
command -v groff >/dev/null || fail "groff is not installed (package groff-base)"
command -v man >/dev/null || fail "man is not installed (package man-db)"
groff -man -Tutf8 -ww -z "$manpage" 2>"$tmp/groff.err" || fail "groff failed on the manual page"
[ ! -s "$tmp/groff.err" ] || { cat "$tmp/groff.err" >&2; fail "groff warnings in the manual page"; }

# man -l shows it, with the program's name, version and every option of
# the help screen in the help screen's words.
MANWIDTH=80 MANPAGER=cat PAGER=cat man -l "$manpage" 2>"$tmp/man.err" >"$tmp/man.raw" ||
  fail "man -l failed"
sed 's/.\x08//g' "$tmp/man.raw" >"$tmp/man.txt"   # drop any overstrike bold
[ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err" >&2; fail "man -l printed warnings"; }
grep -q "^NAME" "$tmp/man.txt" || fail "manual page has no NAME section"
grep -qF "Tallyscribe 0.95" "$tmp/man.txt" || fail "manual page does not name Tallyscribe 0.95"
while IFS='|' read -r option words; do
  # adjusted text may widen the blanks between the words
  grep -qE "^ +${option}[[:space:]]+${words// /[[:space:]]+}" "$tmp/man.txt" ||
    fail "manual page has no line for $option ($words)"
done <<'EOF'
-\?|display this help text
-S|display echomail status
-P|process log and store
-T|test, only process
-R|reset history files
-M|skip monthly resume
-X|exports a new wm.log file
-F|create status bulletins
-N|do not delete wm.log
-Q|quiet display
-E|search for errors
EOF
for name in WM.LOG WMLOGHIS.DAT WMUPLHIS.DAT WMDNLHIS.DAT WMAKAHIS.DAT ZRTERROR.LST ZRTSTAT1.TIT EXIT; do
  grep -qF "$name" "$tmp/man.txt" || fail "manual page does not mention $name"
done
# The bash completion, in the directory bash-completion loads completions from.
completion=$prefix/share/bash-completion/completions/p_zrt
[ -f "$completion" ] || fail "$completion is missing"
cmp -s "$completion" "$source_dir/completion/p_zrt.bash" || fail "$completion is not the project's completion"
loader=/usr/share/bash-completion/bash_completion
if [ -f "$loader" ]; then
  # bash-completion finds it on its own, the first time p_zrt is completed.
  got=$(XDG_DATA_DIRS=$prefix/share bash --norc --noprofile -c '
    source '"$loader"' >/dev/null 2>&1
    __load_completion p_zrt || exit 1
    COMP_WORDS=(p_zrt --ver); COMP_CWORD=1; COMPREPLY=()
    $(complete -p p_zrt | sed -n "s/.*-F \([^ ]*\).*/\1/p") p_zrt --ver p_zrt
    echo "${COMPREPLY[*]}"') || fail "bash-completion does not load the installed completion"
  [ "$got" = "--version" ] || fail "the loaded completion gives '$got' for --ver"
fi

# The Debian package holds the executable, the compressed manual page and the completion.
# (the package of a build that links the runtime in is refused: see package_deb.sh)
if command -v dpkg-deb >/dev/null && [ -f "$build_dir/CPackConfig.cmake" ] &&
  ! grep -q '^set(CPACK_TS_STATIC_RUNTIME "ON")' "$build_dir/CPackConfig.cmake"; then
  (cd "$tmp" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.out" 2>&1) ||
    { cat "$tmp/cpack.out" >&2; fail "cpack failed"; }
  deb=$(ls "$tmp"/package/*.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || fail "cpack made no .deb"
  dpkg-deb -c "$deb" >"$tmp/deb.list"
  for path in ./usr/bin/p_zrt ./usr/share/man/man1/p_zrt.1.gz ./usr/share/bash-completion/completions/p_zrt; do
    grep -qE " $path\$" "$tmp/deb.list" || fail "the package does not hold $path"
  done
fi
echo "install test passed"
