#!/usr/bin/env bash
# Outputs that would hang or be lost: a FILE that is a fifo (no reader) or a
# device is refused with a message; a standard output that is closed or full
# ends with a message and exit 1; the outputs are written after the
# directory lock is let go, so a reader slow to take them never holds up
# the next run.
set -euo pipefail
bin=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
state() { (cd "$1" && find . -mindepth 1 -printf '%p %s %m %T@\n' | sort); }
fresh() {  # empty history files and the sample log
  rm -rf "$1" && mkdir -p "$1"
  (cd "$1" && printf 'AGREE\n' | "$bin" -R -Q >/dev/null)
  cp "$src/sample/WM.LOG" "$1/WM.LOG"
}
unlocked() { flock -n -x "$1" true; }
# The messages counted of the month in progress, from the stored history.
stored() { (cd "$1" && "$bin" --json=-) | python3 -c "import json,sys; print(sum(e['values'][12] for e in json.load(sys.stdin)['echo']))"; }

# A fifo without a reader, alone and with a storing run: refused at once, the
# fifo left as it is; the run's own work done.
d=$work/fifo && fresh "$d"
mkfifo "$d/out.fifo"
ln -s out.fifo "$d/fifo.link"
for target in out.fifo fifo.link; do
  (cd "$d" && timeout 20 "$bin" --json="$target" </dev/null >/dev/null 2>"$work/err.txt") && rc=0 || rc=$?
  [ "$rc" -eq 1 ] && grep -q "$target: it is not a regular file" "$work/err.txt" ||
    fail "--json=$target alone: exit $rc (124: it hung), '$(cat "$work/err.txt")'"
done
(cd "$d" && timeout 20 "$bin" -P -Q --csv=out.fifo --json=ok.json </dev/null >/dev/null 2>"$work/err.txt") && rc=0 || rc=$?
[ "$rc" -eq 1 ] && grep -q "out.fifo: it is not a regular file" "$work/err.txt" ||
  fail "--csv=fifo in a run: exit $rc (124: it hung), '$(cat "$work/err.txt")'"
[ -p "$d/out.fifo" ] || fail "the fifo was replaced"
[ -s "$d/ok.json" ] || fail "the other output of the run was not written"
[ -s "$d/WM.LOG" ] && fail "the run with a fifo output did not empty the log"
[ "$(stored "$d")" = 1191 ] || fail "the run with a fifo output did not save"
unlocked "$d" || fail "the directory is still locked"
# A device is refused as well, and nothing is written into it.
for target in /dev/null /dev/zero; do
  (cd "$d" && timeout 20 "$bin" --html="$target" 2>"$work/err.txt") && rc=0 || rc=$?
  [ "$rc" -eq 1 ] && grep -q "$target: it is not a regular file" "$work/err.txt" || fail "--html=$target: exit $rc"
done

# Standard output closed or full, alone and in a storing run: a message, exit
# 1; no file of the directory takes the output in place of the closed one.
for how in closed full; do
  for mode in alone run; do
    d=$work/stdout_${how}_$mode && fresh "$d"
    args=(--csv=-)
    [ "$mode" = run ] && args=(-P -Q --csv=-)
    if [ "$how" = closed ]; then
      (cd "$d" && timeout 20 "$bin" "${args[@]}" </dev/null >&- 2>"$work/err.txt") && rc=0 || rc=$?
    else
      (cd "$d" && timeout 20 "$bin" "${args[@]}" </dev/null >/dev/full 2>"$work/err.txt") && rc=0 || rc=$?
    fi
    [ "$rc" -eq 1 ] && grep -q "cannot write to standard output" "$work/err.txt" ||
      fail "--csv=- with standard output $how ($mode): exit $rc, '$(cat "$work/err.txt")'"
    if grep -rlq "table,slot,key" "$d"; then fail "standard output $how ($mode): the CSV went into $(grep -rl "table,slot,key" "$d")"; fi
    if [ "$mode" = run ]; then
      [ "$(stored "$d")" = 1191 ] || fail "standard output $how: the run did not save"
    fi
  done
done

# A reader that takes the output slowly: while the program waits to write
# into a full pipe, the directory is not locked and another run goes ahead.
python3 - "$bin" "$work" "$src" <<'PY' || failures=$((failures + 1))
import fcntl, os, select, shutil, subprocess, sys, time
binary, work, src = sys.argv[1:4]
failures = []
def fail(msg):
    failures.append(msg)
    print("FAIL:", msg)
F_SETPIPE_SZ = 1031
for mode, args in (("alone", ["--html=-"]), ("run", ["-P", "-Q", "--html=-"])):
    d = os.path.join(work, "slow_" + mode)
    os.makedirs(d)
    subprocess.run([binary, "-R", "-Q"], cwd=d, input=b"AGREE\n", stdout=subprocess.DEVNULL, check=True)
    shutil.copy(os.path.join(src, "sample", "WM.LOG"), d)
    r, w = os.pipe()
    size = fcntl.fcntl(w, F_SETPIPE_SZ, 4096)
    p = subprocess.Popen([binary] + args, cwd=d, stdin=subprocess.DEVNULL, stdout=w, stderr=subprocess.DEVNULL)
    os.close(w)
    try:
        if not select.select([r], [], [], 30)[0]:
            fail(f"{mode}: no output within 30 s")
            continue
        time.sleep(0.5)
        if p.poll() is not None:
            fail(f"{mode}: the page fitted into the pipe of {size} bytes; nothing shows the lock")
            continue
        # The program now waits for the reader.
        fd = os.open(d, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            fcntl.flock(fd, fcntl.LOCK_UN)
        except BlockingIOError:
            fail(f"{mode}: the directory lock is held while the output waits for its reader")
        os.close(fd)
        try:
            other = subprocess.run([binary, "--json=other.json"], cwd=d, capture_output=True, timeout=20)
            if other.returncode != 0 or not os.path.getsize(os.path.join(d, "other.json")):
                fail(f"{mode}: the other run failed: {other.returncode} {other.stderr!r}")
        except subprocess.TimeoutExpired:
            fail(f"{mode}: another run waited for the slow reader")
    finally:
        page = b""
        while chunk := os.read(r, 65536):
            page += chunk
        os.close(r)
        rc = p.wait(timeout=60)
    if rc != 0 or not page.rstrip().endswith(b"</html>"):
        fail(f"{mode}: exit {rc}, a page of {len(page)} bytes")
    if mode == "run" and os.path.getsize(os.path.join(d, "WM.LOG")) != 0:
        fail("run: the log was not emptied")
sys.exit(1 if failures else 0)
PY

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "exports_streams: all checks passed"
