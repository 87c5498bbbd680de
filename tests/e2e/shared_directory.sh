#!/usr/bin/env bash
# A working directory that a group shares (group-writable, setgid): what a
# member of the group leaves there must not make root's next run overwrite
# or truncate a file of root's. The member is a second user (setpriv). Each
# case: the member plants something, root runs p_zrt as cron would; the run
# must stop with exit code 1 and a message, and change nothing: not the
# history, not the log, not the planted files, not the files they name.
#
# The planted records are made as the member could make them: the record
# format is plain text and its checksum can be computed by anyone who can
# read the files it names (the forger below); the victims are files that
# root owns and others may only read, as /etc/passwd.
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "$2" && pwd)
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
  echo "needs root and setpriv to act as a second user"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-shared.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
fail() {
  echo "FAIL: $case_name: $*"
  failures=$((failures + 1))
}
member_uid=4242 group_gid=4243
as_member() { setpriv --reuid=$member_uid --regid=$member_uid --groups=$group_gid -- "$@"; }
shared=$work/shared private=$work/private
mkdir "$private"

# The forger: sealed records in the format the program writes.
forge() {
  python3 - "$@" <<'PY'
import os, sys
M = 0x9E3779B97F4A7C15
MASK = (1 << 64) - 1
def checksum(data):
    h = (len(data) * M + 1) & MASK
    def mix(h, w):
        h = ((h ^ w) * M) & MASK
        return h ^ (h >> 29)
    n = len(data) // 8 * 8
    for i in range(0, n, 8):
        h = mix(h, int.from_bytes(data[i:i + 8], "little"))
    if len(data) > n:
        rest = data[n:]
        h = mix(h, int.from_bytes(rest, "little") ^ (len(rest) << 59))
    return h ^ (h >> 31)
def ident(path):
    st = os.stat(path)
    return "%d %d 0 0 0" % ((os.major(st.st_dev) << 32) | os.minor(st.st_dev), st.st_ino)
def field(path):
    return "%d:%s" % (len(path.encode()), path)
def whole(path):
    return open(path, "rb").read()
kind, out = sys.argv[1], sys.argv[2]
if kind == "commit":  # commit OUT TARGET TEMP LOG: TARGET replaced by TEMP, LOG cut to nothing
    target, temp, log = sys.argv[3:6]
    t, l = whole(temp), whole(log)
    text = "tallyscribe commit 1\n"
    text += "file %d %d %s %s\n" % (len(t), checksum(t), field(target), field(temp))
    text += "log %s %d %d 0 %d %s\n" % (ident(log), len(l), checksum(l), checksum(l), field(log))
else:  # skip OUT LOG: the whole of LOG counted before
    log = sys.argv[3]
    l = whole(log)
    text = "tallyscribe skip 1\nhead %s %d %d\n" % (ident(log), len(l), checksum(l))
text += "end %d\n" % checksum(text.encode())
open(out, "w").write(text)
PY
}

# A fresh shared directory with a fresh history, a log, and the victims.
fresh() {
  case_name=$1
  rm -rf "$shared"
  mkdir "$shared"
  chgrp $group_gid "$shared"
  chmod 2775 "$shared"
  (cd "$shared" && printf 'AGREE\r' | "$bin" -R -Q >/dev/null 2>&1) || fail "the reset failed"
  cp "$src/sample/WM.LOG" "$shared/WM.LOG"
  printf 'root:x:0:0:root:/root:/bin/sh\n' >"$private/victim1"
  printf 'precious: do not truncate\n' >"$private/victim2"
  chmod 644 "$private/victim1" "$private/victim2"
  rm -f "$private/created"
}
state() {
  (cd "$shared" && ls -l --time-style=+ | sed 1d && cat WM*.DAT WM.LOG ZRT*.DAT 2>/dev/null | md5sum)
  cat "$private"/* | md5sum
  ls "$private"
}
# Root's run as cron makes it; it must stop with exit code 1, say why, and change nothing.
expect_refused() {
  local want=$1 before rc
  shift
  before=$(state)
  (cd "$shared" && "$bin" "$@" </dev/null >"$work/out.txt" 2>"$work/err.txt") && rc=0 || rc=$?
  [ "$rc" -eq 1 ] || fail "exit code $rc, expected 1: $(cat "$work/err.txt")"
  grep -q -- "$want" "$work/err.txt" || fail "no message '$want': $(cat "$work/err.txt")"
  grep -q "nothing was changed" "$work/err.txt" || fail "the message does not say that nothing was changed"
  [ "$(state)" = "$before" ] || fail "files changed: $(diff <(echo "$before") <(state) || true)"
  cmp -s "$private/victim1" <(printf 'root:x:0:0:root:/root:/bin/sh\n') || fail "victim1 was overwritten"
  [ -s "$private/victim2" ] || fail "victim2 was truncated"
  [ -e "$private/created" ] && fail "a file was created outside the directory"
  return 0
}

# 1. A commit record of the member's: it names a file of root's to replace
# (by the member's file) and another to cut as the log.
fresh "a member's commit record"
as_member sh -c "printf 'root::0:0:owned:/:/bin/sh\n' >'$shared/evil.new'"
as_member bash -c "$(declare -f forge); forge commit '$shared/ZRTCOMIT.DAT' '$private/victim1' '$shared/evil.new' '$private/victim2'"
expect_refused "ZRTCOMIT.DAT is not trusted: it belongs to user $member_uid" -P -Q

# 2. Root's record, but others may write it (the member wrote into it).
fresh "a record others may write"
install -m 666 /dev/null "$shared/ZRTCOMIT.DAT"
as_member sh -c "printf 'root::0:0:owned:/:/bin/sh\n' >'$shared/evil.new'"
as_member bash -c "$(declare -f forge); forge commit '$shared/ZRTCOMIT.DAT' '$private/victim1' '$shared/evil.new' '$private/victim2'"
chmod 666 "$shared/ZRTCOMIT.DAT"
expect_refused "ZRTCOMIT.DAT is not trusted: others may write it" -T -Q

# 3. The record a symbolic link of the member's, to a record root wrote elsewhere.
fresh "a record that is a symbolic link"
printf 'root::0:0:owned:/:/bin/sh\n' >"$private/evil.new"
forge commit "$private/elsewhere.DAT" "$private/victim1" "$private/evil.new" "$private/victim2"
as_member ln -s "$private/elsewhere.DAT" "$shared/ZRTCOMIT.DAT"
expect_refused "ZRTCOMIT.DAT is not trusted: it is a symbolic link" -P -Q
rm -f "$private/evil.new" "$private/elsewhere.DAT"

# 4. A record of root's own, naming a file that is no history file here:
# every path is checked before anything is done.
fresh "a record naming other files"
printf 'root::0:0:owned:/:/bin/sh\n' >"$shared/evil.new"
forge commit "$shared/ZRTCOMIT.DAT" "$private/victim1" "$shared/evil.new" "$private/victim2"
expect_refused "names $private/victim1, which is no history file" -P -Q

# 5. A skip record of the member's: the whole log "counted before", so that
# root's run would count none of it.
fresh "a member's skip record"
as_member bash -c "$(declare -f forge); forge skip '$shared/ZRTSKIP.DAT' '$shared/WM.LOG'"
expect_refused "ZRTSKIP.DAT is not trusted: it belongs to user $member_uid" -P -Q

# 6. A history file replaced by the member's symbolic link to a file of
# root's: a reset would overwrite it, a dangling link would make root's
# run create the file it names.
fresh "a member's history link"
rm "$shared/WMAKAHIS.DAT"
as_member ln -s "$private/victim1" "$shared/WMAKAHIS.DAT"
before=$(state)
(cd "$shared" && printf 'AGREE\r' | "$bin" -R -Q >"$work/out.txt" 2>"$work/err.txt") && rc=0 || rc=$?
[ "$rc" -eq 1 ] || fail "-R: exit code $rc, expected 1"
grep -q "WMAKAHIS.DAT is a symbolic link of user $member_uid" "$work/err.txt" || fail "-R: no message: $(cat "$work/err.txt")"
[ "$(state)" = "$before" ] || fail "-R changed files"
cmp -s "$private/victim1" <(printf 'root:x:0:0:root:/root:/bin/sh\n') || fail "-R overwrote victim1"
rm "$shared/WMAKAHIS.DAT"
as_member ln -s "$private/created" "$shared/WMAKAHIS.DAT"
expect_refused "WMAKAHIS.DAT is a symbolic link of user $member_uid" -Q
rm "$shared/WMAKAHIS.DAT"
as_member ln -s "$private/victim1" "$private/../shared/hop"
ln -s hop "$shared/WMAKAHIS.DAT"
expect_refused "WMAKAHIS.DAT leads to .*hop, which is a symbolic link of user $member_uid" -P -Q

# 7. What the program itself leaves is trusted by its next run, also under
# a umask that lets others write: a root-owned link is followed, and the
# record of a counted head (the log held open by the mail processor) is
# kept from others' writes.
fresh "the program's own files"
mv "$shared/WMAKAHIS.DAT" "$private/aka.dat"
ln -s "$private/aka.dat" "$shared/WMAKAHIS.DAT"
exec 4<"$shared/WM.LOG"
(cd "$shared" && umask 000 && "$bin" -P -Q </dev/null >/dev/null 2>"$work/err.txt") || fail "a run with the log held open: $(cat "$work/err.txt")"
exec 4<&-
[ -e "$shared/ZRTSKIP.DAT" ] || fail "no record of the counted head"
[ "$(stat -c %a "$shared/ZRTSKIP.DAT" 2>/dev/null)" = 644 ] || fail "ZRTSKIP.DAT has mode $(stat -c %a "$shared/ZRTSKIP.DAT")"
(cd "$shared" && "$bin" -P -Q </dev/null >/dev/null 2>"$work/err.txt") || fail "the next run: $(cat "$work/err.txt")"
[ -s "$shared/WM.LOG" ] && fail "the next run did not empty the log"
[ -L "$shared/WMAKAHIS.DAT" ] || fail "the link of root's was not kept"
cmp -s "$shared/WMAKAHIS.DAT" "$private/aka.dat" || fail "the link no longer leads to the saved file"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "shared directory: ok"
