#!/usr/bin/env bash
# The Debian package as a sysop gets it: lintian finds no error and no
# warning; it depends on the shared libraries the program links (none linked
# in); it holds the program, the compressed manual page and changelog, the
# copyright file, the completion, the systemd units (not enabled) and
# /etc/default/tallyscribe as a conffile; the program unpacked from it runs.
# A build that links the runtime in is refused by cpack; a benchmark build
# still links it in by default.
#   bash package_deb.sh <path to p_zrt> <source dir>
set -euo pipefail
binary=$1
source_dir=$(cd "$2" && pwd)
source "$(dirname "$0")/lib/package_build.sh"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in cpack dpkg-deb dpkg-shlibdeps lintian readelf; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)"; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pkg_build "$binary" "$source_dir" "$tmp" || { echo "FAIL: the package could not be made"; exit 1; }

# lintian, with the pedantic checks too: not one error or warning.
set +e
lintian --pedantic --info "$deb" >"$tmp/lintian.out" 2>"$tmp/lintian.err"
lintian_rc=$?
set -e
echo "lintian $(lintian --version | sed 's/^Lintian v//') on $(basename "$deb"):"
sed 's/^/  | /' "$tmp/lintian.out"
[ -s "$tmp/lintian.out" ] || echo "  | (no tags)"
grep -q '^[EW]: ' "$tmp/lintian.out" && fail "lintian reports errors or warnings"
((lintian_rc == 0)) || { cat "$tmp/lintian.err"; fail "lintian exited with $lintian_rc"; }

# The dependencies are the shared libraries the program needs, as
# dpkg-shlibdeps finds them, and the program links them as shared ones.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
program=$root/usr/bin/p_zrt
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
for pair in libc.so.6:libc6 libstdc++.so.6:libstdc++6 libncursesw.so.6:libncursesw6; do
  [[ " $needed" == *" ${pair%%:*} "* ]] || fail "the program does not link ${pair%%:*} as a shared library (needs: $needed)"
  tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "${pair#*:}" ||
    fail "Depends lacks ${pair#*:}: $depends"
done
readelf -s "$program" | grep -q ' initscr$' && fail "curses is linked into the program"
readelf -S "$program" | grep -q '\.symtab' && fail "the program is not stripped"
[ "$(dpkg-deb -f "$deb" Version)" = 0.95 ] || fail "version $(dpkg-deb -f "$deb" Version)"

# The files, their modes and owners.
dpkg-deb -c "$deb" >"$tmp/list"
unitdir=$(sed -n 's|.* \./\(.*lib/systemd/system\)/tallyscribe\.service$|\1|p' "$tmp/list")
[ -n "$unitdir" ] || fail "the package holds no tallyscribe.service"
while read -r mode path; do
  line=$(grep -E " \./$path\$" "$tmp/list" || true)
  [ -n "$line" ] || { fail "the package does not hold /$path"; continue; }
  [ "${line%% *}" = "$mode" ] || fail "/$path has mode ${line%% *}, expected $mode"
  [[ $line == *" root/root "* ]] || fail "/$path is not owned by root: $line"
done <<EOF2
-rwxr-xr-x usr/bin/p_zrt
-rwxr-xr-x usr/libexec/tallyscribe/storing-run
-rw-r--r-- usr/share/man/man1/p_zrt.1.gz
-rw-r--r-- usr/share/doc/tallyscribe/changelog.gz
-rw-r--r-- usr/share/doc/tallyscribe/copyright
-rw-r--r-- usr/share/bash-completion/completions/p_zrt
-rw-r--r-- $unitdir/tallyscribe.service
-rw-r--r-- $unitdir/tallyscribe.timer
-rw-r--r-- etc/default/tallyscribe
EOF2
grep -qE ' \./usr/share/man/man1/p_zrt\.1$' "$tmp/list" && fail "the package holds the uncompressed manual page"
grep -qE ' \./(etc/systemd|usr/local)' "$tmp/list" && fail "the package enables a unit or installs into /usr/local"

# Compressed with gzip -9 and without a name or time stamp in the header
# (the same bytes on every build); the manual page is the project's.
for gz in usr/share/man/man1/p_zrt.1.gz usr/share/doc/tallyscribe/changelog.gz; do
  gzip -t "$root/$gz" || { fail "/$gz is not gzip"; continue; }
  header=$(od -An -tx1 -N10 "$root/$gz" | tr -d ' \n')
  [ "${header:6:2}" = 00 ] || fail "/$gz records the file name (flags ${header:6:2})"
  [ "${header:8:8}" = 00000000 ] || fail "/$gz records a time stamp"
  [ "${header:16:2}" = 02 ] || fail "/$gz is not compressed at the best level"
done
zcat "$root/usr/share/man/man1/p_zrt.1.gz" | cmp -s - "$source_dir/docs/p_zrt.1" ||
  fail "the compressed manual page is not docs/p_zrt.1"
# The changelog is a Debian changelog whose latest entry is the package's version.
zcat "$root/usr/share/doc/tallyscribe/changelog.gz" >"$tmp/changelog"
got=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version 2>&1) || fail "the changelog does not parse: $got"
[ "$got" = "$(dpkg-deb -f "$deb" Version)" ] || fail "the changelog's version is '$got'"
# The copyright file is machine-readable: a format line, then paragraphs with
# Files, Copyright and License.
copyright=$root/usr/share/doc/tallyscribe/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file has no DEP-5 format line"
for field in Files Copyright License; do
  grep -q "^$field: " "$copyright" || fail "the copyright file has no $field field"
done
# The settings file is a conffile, kept on upgrades and removals.
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles >"$tmp/conffiles"
grep -qx /etc/default/tallyscribe "$tmp/conffiles" || fail "/etc/default/tallyscribe is not a conffile"
# The description fits: a synopsis and lines of at most 80 characters.
dpkg-deb -f "$deb" Description >"$tmp/description"
awk 'NR == 1 && length($0) > 80 { print "synopsis" } NR > 1 && length($0) > 81 { print NR }' "$tmp/description" |
  grep -q . && fail "description lines too long"

# The unpacked program runs: its version, and the help screen with the end
# of input for Enter, creating nothing.
mkdir "$tmp/run"
got=$(cd "$tmp/run" && "$program" --version </dev/null) || fail "p_zrt --version failed"
[ "$got" = "p_zrt (Tallyscribe) 0.95" ] || fail "p_zrt --version: '$got'"
(cd "$tmp/run" && "$program" '-?' </dev/null >"$tmp/help.out" 2>&1) || fail "p_zrt -? failed"
grep -qF "  -P      process log and store" "$tmp/help.out" || fail "p_zrt -? shows no help text"
[ -z "$(ls -A "$tmp/run")" ] || fail "p_zrt -? created files"
# A first run and a storing run over the sample log, with the unpacked program.
(cd "$tmp/run" && printf 'AGREE\n' | "$program" -R >/dev/null) || fail "p_zrt -R failed"
cp "$source_dir/sample/WM.LOG" "$tmp/run/WM.LOG"
(cd "$tmp/run" && "$program" -P -Q </dev/null >"$tmp/store.out" 2>&1) || { cat "$tmp/store.out"; fail "p_zrt -P -Q failed"; }
[ ! -s "$tmp/run/WM.LOG" ] || fail "the storing run left the log unemptied"

# A build that links the runtime in is refused (configured only: cpack stops
# before it installs anything), with a message that says what to do.
cmake -S "$source_dir" -B "$tmp/static" -DTS_STATIC_RUNTIME=ON -DTS_BUILD_TESTS=OFF >/dev/null 2>&1 ||
  fail "configuring a static build failed"
if (cd "$tmp" && cpack -G DEB --config "$tmp/static/CPackConfig.cmake" -B "$tmp/static-package" >"$tmp/static.out" 2>&1); then
  fail "cpack made a package of a build that links the runtime in"
fi
grep -q -- '-DTS_STATIC_RUNTIME=OFF' "$tmp/static.out" || { cat "$tmp/static.out"; fail "the refusal does not say how to build the package"; }
ls "$tmp"/static-package/*.deb >/dev/null 2>&1 && fail "a refused package was written anyway"
# The default: shared for a plain build, linked in for a benchmark build.
cmake -S "$source_dir" -B "$tmp/plain" -DTS_BUILD_TESTS=OFF >/dev/null 2>&1 || fail "configuring a plain build failed"
grep -q '^TS_STATIC_RUNTIME:BOOL=OFF' "$tmp/plain/CMakeCache.txt" || fail "a plain build does not default to the shared runtime"
cmake -S "$source_dir" -B "$tmp/bench" -DTS_BUILD_BENCH=ON -DTS_BUILD_TESTS=OFF >/dev/null 2>&1 ||
  fail "configuring a benchmark build failed"
grep -q '^TS_STATIC_RUNTIME:BOOL=ON' "$tmp/bench/CMakeCache.txt" || fail "a benchmark build does not link the runtime in"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "package checks passed"
