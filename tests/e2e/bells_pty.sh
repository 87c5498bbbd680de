#!/usr/bin/env bash
# The bells of the log pass's alerts as a terminal receives them: the program
# runs on a pseudo-terminal opened here, and every BEL byte it sends is
# counted with the time it arrives. An error alert rings two, pauses 1000 ms,
# rings one; a duplicate alert rings one, pauses 800 ms, rings two; each bell
# arrives when it is written, not at a later repaint or at the end. A bell
# byte inside a tag or an address is shown as its glyph and rings nothing.
set -euo pipefail
export LC_ALL=C.UTF-8
bin=$(realpath "$1")
if ! command -v python3 >/dev/null 2>&1; then
  echo "python3 is not installed: bell checks skipped"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/run"
(cd "$work/run" && printf 'AGREE\n' | "$bin" -R >/dev/null)
# The tag AREA<BEL>BELL and the uplink address 2:100/1<BEL> carry a bell byte.
printf '%s\r\n' \
  '+  0000AB01.PKT  -  1234567 bytes, type 2+' \
  $'!  From: 2:100/1\a   To: 2:100/9.0' \
  $'#    Conf: AREA\aBELL                   Toss: 400   Dupes: 0   Board: 001' \
  '   Writing to conference 042' \
  '*  Error - 10200 writing message base' \
  '   2 duplicates found' \
  '  Packing mail for 2:100/50.0 (654321 bytes)' >"$work/run/WM.LOG"

cd "$work/run"
python3 - "$bin" <<'PY'
import fcntl, os, select, struct, sys, termios, time

binary = sys.argv[1]
master, slave = os.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
pid = os.fork()
if pid == 0:
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    for fd in (0, 1, 2):
        os.dup2(slave, fd)
    os.close(master)
    os.close(slave)
    env = dict(os.environ, TERM="xterm-256color")
    os.execve(binary, [binary, "-P", "-N"], env)
os.close(slave)

stream = bytearray()
bells = []  # (time in seconds since the start, offset in the stream)
start = time.monotonic()
deadline = start + 30
while time.monotonic() < deadline:
    ready, _, _ = select.select([master], [], [], 0.5)
    if not ready:
        if os.waitpid(pid, os.WNOHANG)[0] == pid:
            pid = 0
            break
        continue
    try:
        chunk = os.read(master, 4096)
    except OSError:
        break
    if not chunk:
        break
    now = time.monotonic() - start
    for i, b in enumerate(chunk):
        if b == 7:
            bells.append((now, len(stream) + i))
    stream += chunk
if pid:
    _, status = os.waitpid(pid, 0)
    code = os.waitstatus_to_exitcode(status)
else:
    code = 0

failures = []
def fail(text):
    failures.append(text)
    print("FAIL: " + text)

times = [t for t, _ in bells]
print("bells at: " + ", ".join("%.3f" % t for t in times))
if code != 0:
    fail("exit code %d" % code)
if len(bells) != 6:
    fail("%d bells, expected 6 (three per alert)" % len(bells))
else:
    # Error alert: two at once, the third after the 1000 ms pause.
    if times[1] - times[0] > 0.3:
        fail("the error alert's first two bells are %.3f s apart" % (times[1] - times[0]))
    if not 0.95 <= times[2] - times[1] <= 1.6:
        fail("the error alert's third bell came %.3f s after the second, expected 1 s" % (times[2] - times[1]))
    # Duplicate alert: one, the 800 ms pause, two.
    if not 0.75 <= times[4] - times[3] <= 1.4:
        fail("the duplicate alert's second bell came %.3f s after the first, expected 0.8 s" % (times[4] - times[3]))
    if times[5] - times[4] > 0.3:
        fail("the duplicate alert's last two bells are %.3f s apart" % (times[5] - times[4]))
    if times[3] < times[2]:
        fail("the alerts' bells are out of order")
    # Each bell comes with its alert on the screen, before the program ends.
    error_at = stream.find("Error 10200 in 042".encode())
    duplicate_at = stream.find("Duplicate in 0000AB01.PKT".encode())
    if error_at < 0 or error_at > bells[0][1]:
        fail("the error alert's text is not on the screen before its first bell")
    if duplicate_at < 0 or not bells[2][1] < duplicate_at < bells[3][1]:
        fail("the duplicate alert's text is not on the screen before its first bell")
    leave = stream.rfind(b"\x1b[?1049l")
    if leave >= 0 and bells[5][1] > leave:
        fail("the last bell rang only when the program ended")
# The bell bytes from the log are shown as the glyph of code 7.
for shown in ("AREA\u2022BELL", "2:100/1\u2022"):
    if shown.encode() not in stream:
        fail("'%s' is not shown" % shown)
sys.exit(1 if failures else 0)
PY
echo "bells: all checks passed"
