#!/usr/bin/env bash
# The systemd units of the Debian package: systemd-analyze verify passes on
# them (in the unpacked package, no systemd running needed); the timer is
# nightly and catches up a missed night; the service's command lines, run as
# the unit runs them (its environment file, no terminal, no input), skip
# the run while /etc/default/tallyscribe is as shipped, store the log as the
# configured user in the configured directory once it is set, and end with
# exit code 1 (a failed unit) on a failed run or a wrong setting.
#   bash package_systemd.sh <path to p_zrt> <source dir>
set -euo pipefail
binary=$1
source_dir=$(cd "$2" && pwd)
source "$(dirname "$0")/lib/package_build.sh"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in cpack dpkg-deb systemd-analyze setpriv; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)"; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"  # the run's user must reach its directory below
pkg_build "$binary" "$source_dir" "$tmp" || { echo "FAIL: the package could not be made"; exit 1; }
unitdir=""
for dir in lib/systemd/system usr/lib/systemd/system; do
  [ -f "$root/$dir/tallyscribe.service" ] && { unitdir=$dir; break; }
done
service=$root/$unitdir/tallyscribe.service
timer=$root/$unitdir/tallyscribe.timer
[ -f "$service" ] && [ -f "$timer" ] || { echo "FAIL: the package holds no units"; exit 1; }

# systemd-analyze verify in the unpacked package: the units systemd itself
# ships go beside it, and man finds the manual page the units name.
mkdir -p "$root/usr/lib/systemd/system"
cp -an /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/" 2>/dev/null || true
set +e
MANPATH=$root/usr/share/man systemd-analyze --root="$root" verify "/$unitdir/tallyscribe.service" \
  "/$unitdir/tallyscribe.timer" >"$tmp/verify.out" 2>&1
verify_rc=$?
set -e
echo "systemd-analyze verify ($(systemd-analyze --version | head -1)), exit code $verify_rc:"
sed 's/^/  | /' "$tmp/verify.out"
[ -s "$tmp/verify.out" ] || echo "  | (no output)"
((verify_rc == 0)) || fail "systemd-analyze verify exited with $verify_rc"
[ ! -s "$tmp/verify.out" ] || fail "systemd-analyze verify printed warnings"

# value FILE KEY: the unit setting's values, one a line.
value() { sed -n "s/^$2=//p" "$1"; }
[ "$(value "$service" Type)" = oneshot ] || fail "the service is not Type=oneshot"
[ "$(value "$service" EnvironmentFile)" = /etc/default/tallyscribe ] || fail "the service does not read /etc/default/tallyscribe"
[ -z "$(value "$service" User)" ] || fail "the service sets User= itself"
[ "$(value "$timer" Persistent)" = true ] || fail "the timer is not Persistent=true"
[ "$(value "$timer" WantedBy)" = timers.target ] || fail "the timer is not enabled into timers.target"
# Nightly: the next two elapses are a day apart, at night.
calendar=$(value "$timer" OnCalendar)
systemd-analyze calendar --iterations=2 "$calendar" >"$tmp/calendar.out" 2>&1 || fail "OnCalendar=$calendar does not parse"
mapfile -t elapses < <(sed -n 's/^ *\(Next elapse\|Iter\. #2\): *//p' "$tmp/calendar.out")
if ((${#elapses[@]} == 2)); then
  first=$(date -d "${elapses[0]}" +%s) second=$(date -d "${elapses[1]}" +%s)
  ((second - first == 86400)) || fail "the timer's runs are not a day apart: ${elapses[*]}"
  hour=$(date -d "${elapses[0]}" +%-H)
  ((hour < 7)) || fail "the timer does not run at night: ${elapses[0]}"
else
  fail "no elapses for OnCalendar=$calendar"; cat "$tmp/calendar.out"
fi

# env_of FILE: the environment file's assignments, read as systemd reads
# them (VAR=value lines, # and ; comments, one pair of quotes removed).
env_of() {
  local line key val
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line#"${line%%[! ]*}"}
    [[ -z $line || $line == '#'* || $line == ';'* || $line != *=* ]] && continue
    key=${line%%=*} val=${line#*=}
    if [[ $val == \"*\" || $val == \'*\' ]]; then val=${val:1:${#val}-2}; fi
    printf '%s=%s\n' "$key" "$val"
  done <"$1"
}
# run_line KEY ENVFILE NAME: runs the service's ExecKEY= command line, with
# its executable taken from the unpacked package, the environment the unit
# gives it, no input and no terminal; sets rc and writes $tmp/NAME.out.
run_line() {
  local line
  line=$(value "$service" "Exec$1")
  [ -n "$line" ] || { fail "the service has no Exec$1="; rc=-1; return; }
  read -r -a words <<<"$line"
  words[0]=$root${words[0]}
  mapfile -t environment < <(env_of "$2")
  set +e
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "${environment[@]}" \
    "${words[@]}" </dev/null >"$tmp/$3.out" 2>&1
  rc=$?
  set -e
}

# The shipped settings do nothing: the condition is not met (an exit code
# from 1 to 254 skips the unit without failing it), and the run itself
# would not start either.
shipped=$root/etc/default/tallyscribe
run_line Condition "$shipped" shipped_condition
((rc >= 1 && rc <= 254)) || fail "shipped settings: ExecCondition exit code $rc, expected a skip (1 to 254)"
grep -qF "not configured" "$tmp/shipped_condition.out" || fail "shipped settings: no message saying so"
run_line Start "$shipped" shipped_start
((rc == 1)) || fail "shipped settings: ExecStart exit code $rc, expected 1"

# A BBS directory of the user the run works as (nobody, when the test runs
# as root), with its history and the sample log in a mail directory.
if [ "$(id -u)" -eq 0 ]; then user=nobody; else user=$(id -un); fi
bbs=$tmp/bbs
mkdir -p "$bbs/mail"
cp "$source_dir/sample/WM.LOG" "$bbs/mail/WM.LOG"
(cd "$bbs" && printf 'AGREE\n' | "$root/usr/bin/p_zrt" -R >/dev/null) || fail "could not create the history"
[ "$(id -u)" -eq 0 ] && chown -R "$user" "$bbs"
before=$(md5sum "$bbs/WMLOGHIS.DAT")

# settings NAME DIR USER LOG OPTIONS: the shipped file with these values.
settings() {
  sed -e "s|^TALLYSCRIBE_DIR=.*|TALLYSCRIBE_DIR=$2|" -e "s|^TALLYSCRIBE_USER=.*|TALLYSCRIBE_USER=$3|" \
    -e "s|^TALLYSCRIBE_LOG=.*|TALLYSCRIBE_LOG=$4|" -e "s|^TALLYSCRIBE_OPTIONS=.*|TALLYSCRIBE_OPTIONS=\"$5\"|" \
    "$shipped" >"$tmp/$1.env"
  cmp -s "$shipped" "$tmp/$1.env" && fail "$1: the settings were not changed"
  return 0
}

# Set: the storing run counts the log into the history, as the user.
settings set "$bbs" "$user" "$bbs/mail" "--html=$bbs/echo.html --json=$bbs/echo.json"
run_line Condition "$tmp/set.env" set_condition
((rc == 0)) || { cat "$tmp/set_condition.out"; fail "set: ExecCondition exit code $rc, expected 0"; }
run_line Start "$tmp/set.env" set_start
((rc == 0)) || { cat "$tmp/set_start.out"; fail "set: ExecStart exit code $rc, expected 0"; }
[ "$(md5sum "$bbs/WMLOGHIS.DAT")" != "$before" ] || fail "set: the history did not change"
[ ! -s "$bbs/mail/WM.LOG" ] || fail "set: the log was not emptied"
for file in WMLOGHIS.DAT ZRTERROR.LST ZRTSTAT1.TIT echo.html echo.json; do
  [ -f "$bbs/$file" ] || { fail "set: $file was not written"; continue; }
  [ "$(stat -c %U "$bbs/$file")" = "$user" ] || fail "set: $file belongs to $(stat -c %U "$bbs/$file"), not $user"
done
grep -qF "p_zrt -P -E -F -Q --html=$bbs/echo.html --json=$bbs/echo.json $bbs/mail" "$tmp/set_start.out" ||
  fail "set: the journal does not show the command line"
grep -qF "processing $bbs/mail/WM.LOG for day" "$tmp/set_start.out" || fail "set: the run's own lines are not in what it printed"
grep -qF $'\e' "$tmp/set_start.out" && fail "set: escape codes in what reaches the journal"

# A failed run: the log is missing. Exit code 1, the unit fails; the history stays.
after=$(md5sum "$bbs/WMLOGHIS.DAT")
settings missing_log "$bbs" "$user" "$bbs/nowhere" ""
run_line Start "$tmp/missing_log.env" missing_log
((rc == 1)) || fail "missing log: exit code $rc, expected 1"
[ "$(md5sum "$bbs/WMLOGHIS.DAT")" = "$after" ] || fail "missing log: the history changed"

# Wrong settings: each ends with 1 and a message, and runs nothing.
while IFS='|' read -r name dir who message; do
  settings "$name" "$dir" "$who" "" ""
  run_line Condition "$tmp/$name.env" "${name}_condition"
  ((rc == 0)) || fail "$name: ExecCondition exit code $rc (the unit should fail, not be skipped)"
  run_line Start "$tmp/$name.env" "$name"
  ((rc == 1)) || fail "$name: exit code $rc, expected 1"
  grep -qF "$message" "$tmp/$name.out" || { cat "$tmp/$name.out"; fail "$name: no message '$message'"; }
done <<EOF2
unknown_user|$bbs|no-such-user-ts|does not exist
relative_dir|bbs|$user|must be an absolute path
missing_dir|$tmp/none|$user|cannot enter the working directory
EOF2
[ "$(md5sum "$bbs/WMLOGHIS.DAT")" = "$after" ] || fail "wrong settings: the history changed"

# A directory without history files: the run creates them as the user, meets
# the reset prompt with no input, stores nothing and ends with 1.
mkdir "$tmp/fresh"
[ "$(id -u)" -eq 0 ] && chown "$user" "$tmp/fresh"
settings fresh "$tmp/fresh" "$user" "" ""
run_line Start "$tmp/fresh.env" fresh
((rc == 1)) || fail "fresh directory: exit code $rc, expected 1"
for file in "$tmp"/fresh/*; do
  [ "$(stat -c %U "$file")" = "$user" ] || fail "fresh directory: $(basename "$file") belongs to $(stat -c %U "$file")"
done
ls "$tmp"/fresh/ZRTSTAT1.* >/dev/null 2>&1 && fail "fresh directory: bulletins written by a refused run"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "systemd unit checks passed"
