#!/usr/bin/env bash
# The report packet as a real tosser takes it: crashmail, set up here with
# one JAM echo area whose link is the poster's address, tosses the packets
# that p_zrt writes into its inbound; the messages are read back from the
# JAM base (tests/e2e/lib/jam_read.py) and each line must equal the line of
# the bulletin page of the same run, codes and trailing blanks taken out.
# Every message must land in the area: none in BAD, none as a duplicate, no
# .bad packet, a second and a third report (two posts in the same second)
# too. The tosser ends with status 0 even when a packet went bad, so its log,
# the .bad files and the BAD area are read. Four posts at once get MSGIDs of
# their own as well. Two controls show that these checks see a bad packet:
# one from an address that is no link of the area, and a packet tossed twice.
set -euo pipefail
bin=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] && echo "work: $work"
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT

install_pkg() {
  [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null || return 1
  DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y -qq "$1" >/dev/null 2>&1 ||
    { timeout 300 apt-get update -qq >/dev/null 2>&1 &&
      DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y -qq "$1" >/dev/null 2>&1; }
}
if ! command -v crashmail >/dev/null; then
  install_pkg crashmail || true
  command -v crashmail >/dev/null || { echo "SKIP: crashmail cannot be installed here"; exit 77; }
fi

python3 - "$bin" "$src" "$work" <<'PY'
import os, re, shutil, subprocess, sys, time
binary, src, work = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(src, "tests", "e2e", "lib"))
from jam_read import read_area, show

failures = []
def fail(msg):
    failures.append(msg)
    print("FAIL:", msg)

ENV = dict(os.environ, TZ="CET-1")

def tosser(name, link):
    """A scratch crashmail system 2:200/100 whose point `link` is the echo's link."""
    root = os.path.join(work, name)
    for d in ("in", "out", "tmp", "msg"):
        os.makedirs(os.path.join(root, d))
    prefs = os.path.join(root, "crashmail.prefs")
    with open(prefs, "w") as f:
        f.write(f'''SYSOP "Test Sysop"
LOGFILE "{root}/crashmail.log"
LOGLEVEL 6
DUPEFILE "{root}/dupes" 200
DUPEMODE BAD
LOOPMODE LOG+BAD
DEFAULTZONE 2
INBOUND "{root}/in"
OUTBOUND "{root}/out"
TEMPDIR "{root}/tmp"
CREATEPKTDIR "{root}/tmp"
PACKETDIR "{root}/out"
STATSFILE "{root}/crashmail.stats"
AKA 2:200/100.0
DOMAIN "FidoNet"
NODE {link} "" "SECRET"
NETMAIL "NETMAIL" 2:200/100.0 JAM "{root}/msg/NETMAIL"
AREA "BAD" 2:200/100.0 JAM "{root}/msg/BAD"
AREA "TALLY.STATS" 2:200/100.0 JAM "{root}/msg/TALLY.STATS"
EXPORT {link}
''')
    return root, prefs

def toss(root, prefs):
    """Tosses the inbound; the new log lines and what is left in the inbound."""
    log = os.path.join(root, "crashmail.log")
    start = os.path.getsize(log) if os.path.exists(log) else 0
    r = subprocess.run(["crashmail", "SETTINGS", prefs, "TOSS"], capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        fail("crashmail ended with status %d: %s" % (r.returncode, r.stderr))
    with open(log, "rb") as f:
        f.seek(start)
        lines = f.read().decode("latin-1")
    return lines, sorted(os.listdir(os.path.join(root, "in")))

def area(root, tag):
    base = os.path.join(root, "msg", tag)
    return read_area(base) if os.path.exists(base + ".jhr") else []

def run(cwd, *args):
    r = subprocess.run([binary, *args], cwd=cwd, env=ENV, stdin=subprocess.DEVNULL, capture_output=True)
    return r.returncode, r.stderr.decode("utf-8", "replace")

def counted(log, what):
    m = re.findall(what + r":\s+(\d+)", log)
    return [int(x) for x in m]

def clean_toss(label, log, left, bad_area_before):
    """The checks that say every message of a toss landed where it belongs."""
    if any(n.lower().endswith(".bad") for n in left):
        fail(f"{label}: packets went bad: {left}")
    if left:
        fail(f"{label}: the inbound still holds {left}")
    if counted(log, "Bad messages") != [0] or counted(log, "Duplicate messages") != [0]:
        fail(f"{label}: the tosser counted bad or duplicate messages:\n{log}")
    if len(area(tosser_root, "BAD")) != bad_area_before:
        fail(f"{label}: messages in the BAD area")

CODES = re.compile(rb"@(CLS|0E|1E|1F|0A|0F|08|BBS|SYSOP|DATE|TIME)@")
def page_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data.endswith(b"\r\n")
    return [CODES.sub(b"", line).rstrip(b" ") for line in data[:-2].split(b"\r\n")]

def write_log(d, tosses):
    lines = [b"+  0000AB01.PKT  -  31000 bytes, type 2+", b"!  From: 2:200/1.0   To: 2:200/100.5",
             b"+  0000AB02.PKT  -  4200 bytes, type 2+", b"!  From: 2:201/7.0   To: 2:200/100.5",
             b"  Packing mail for 2:200/5.0 (12345 bytes)", b"  Packing mail for 2:200/100.5 (99 bytes)"]
    for tag, n in tosses:
        lines.append(b"#    Conf: " + tag.ljust(27) + b" Toss: " + str(n).encode().ljust(5) + b" Dupes: 0   Board: 001")
    with open(os.path.join(d, "WM.LOG"), "wb") as f:
        f.write(b"".join(l + b"\r\n" for l in lines))

def packets(inbound):
    return sorted(n for n in os.listdir(inbound) if n.upper().endswith(".PKT"))

PAGES = ["ZRTSTAT1.TAG", "ZRTSTAT1.UPL", "ZRTSTAT1.DNL", "ZRTSTAT1.AKA"]
SUBJECTS = ["Echo areas", "Uplinks", "Downlinks", "Own addresses"]

def check_messages(label, messages, pages, month, origin_address):
    """Four messages in order, each with its page's lines."""
    if len(messages) != 4:
        fail(f"{label}: {len(messages)} messages, not 4")
        return
    for msg, page, subject in zip(messages, pages, SUBJECTS):
        f = msg["fields"]
        one = lambda name: f.get(name, [b""])[0]
        what = f"{label}, {subject}"
        if one("SENDERNAME") != b"Tallyscribe" or one("RECEIVERNAME") != b"All":
            fail(f"{what}: from {one('SENDERNAME')} to {one('RECEIVERNAME')}")
        if one("SUBJECT") != (subject + " " + month).encode():
            fail(f"{what}: subject {one('SUBJECT')}")
        if one("OADDRESS") != origin_address.encode():
            fail(f"{what}: origin address {one('OADDRESS')}")
        if not re.fullmatch(re.escape(origin_address).encode() + rb" [0-9a-f]{8}", one("MSGID")):
            fail(f"{what}: MSGID {one('MSGID')}")
        if one("PID") != b"Tallyscribe 0.95":
            fail(f"{what}: PID {one('PID')}")
        kludges = f.get("FTSKLUDGE", [])
        if b"CHRS: CP437 2" not in kludges or b"TZUTC: 0100" not in kludges:
            fail(f"{what}: kludges {kludges}")
        text = msg["text"]
        if b"\n" in text:
            fail(f"{what}: a line feed in the stored text")
        lines = text.split(b"\r")
        if lines and lines[-1] == b"":
            lines.pop()
        expected = pages[page] + [b"--- Tallyscribe 0.95",
                                  b" * Origin: Tallyscribe echomail statistics (" + origin_address.encode() + b")"]
        if lines != expected:
            for i, (got, want) in enumerate(zip(lines, expected)):
                if got != want:
                    fail(f"{what}: line {i + 1} is {got!r}, the page says {want!r}")
                    break
            else:
                fail(f"{what}: {len(lines)} lines, the page and its tear and origin lines are {len(expected)}")

# ---- The system: p_zrt's directory and a tosser whose link is 2:200/100.5 ----
tosser_root, prefs = tosser("tosser", "2:200/100.5")
inbound = os.path.join(tosser_root, "in")
zrt = os.path.join(work, "zrt")
os.makedirs(zrt)
subprocess.run([binary, "-R", "-Q"], cwd=zrt, env=ENV, input=b"AGREE\n", capture_output=True, check=True)

# 1: a storing run with bulletins posts its report.
write_log(zrt, [(b"FIDO.STATS", 17), (b"SYSOP.GER", 3), (b"FIDO.T\x8eGLICH", 250), (b"QUIET.AREA", 0)])
rc, err = run(zrt, "-P", "-Q", "-F", "--post=" + inbound, "--post-area=TALLY.STATS", "--post-to=2:200/100",
              "--post-password=SECRET")
if rc != 0:
    fail(f"run 1: exit {rc}: {err}")
first = packets(inbound)
if len(first) != 1 or not re.fullmatch(r"[0-9A-F]{8}\.PKT", first[0] if first else ""):
    fail(f"run 1: the inbound holds {os.listdir(inbound)}, not one packet of eight hex digits and .PKT")
if os.listdir(inbound) != first:
    fail(f"run 1: other files in the inbound: {os.listdir(inbound)}")
shutil.copy(os.path.join(inbound, first[0]), os.path.join(work, "first.pkt"))
pages1 = {p: page_lines(os.path.join(zrt, p)) for p in PAGES}
month = time.strftime("%b %Y")
log, left = toss(tosser_root, prefs)
if not re.search(r"Tossing %s .*from 2:200/100\.5" % re.escape(first[0]), log):
    fail(f"toss 1: the tosser did not take {first[0]} from 2:200/100.5:\n{log}")
clean_toss("toss 1", log, left, 0)
stored = area(tosser_root, "TALLY.STATS")
check_messages("report 1", stored, pages1, month, "2:200/100.5")

# 2: a second report from a new run, and right after it (in the
# same second) the report alone from the stored history.
write_log(zrt, [(b"FIDO.STATS", 5), (b"NEW.AREA", 9)])
rc, err = run(zrt, "-P", "-Q", "-F", "--post=" + inbound, "--post-area=TALLY.STATS", "--post-password=SECRET")
if rc != 0:
    fail(f"run 2: exit {rc}: {err}")
pages2 = {p: page_lines(os.path.join(zrt, p)) for p in PAGES}
before = {n: open(os.path.join(zrt, n), "rb").read() for n in os.listdir(zrt)}
rc, err = run(zrt, "--post=" + inbound, "--post-area=TALLY.STATS", "--post-password=SECRET")
if rc != 0:
    fail(f"report alone: exit {rc}: {err}")
after = {n: open(os.path.join(zrt, n), "rb").read() for n in os.listdir(zrt)}
if before != after:
    fail("the report alone changed files of the program's directory")
if len(packets(inbound)) != 2:
    fail(f"runs 2 and 3: the inbound holds {os.listdir(inbound)}")
log, left = toss(tosser_root, prefs)
clean_toss("toss 2", log, left, 0)
stored = area(tosser_root, "TALLY.STATS")
if len(stored) != 12:
    fail(f"after three reports the area holds {len(stored)} messages, not 12")
else:
    check_messages("report 2", stored[4:8], pages2, month, "2:200/100.5")
    check_messages("report 3 (alone)", stored[8:12], pages2, month, "2:200/100.5")

# 3: four posts at once into the same inbound: four packets, every message
# its own MSGID, all tossed into the area.
procs = [subprocess.Popen([binary, "--post=" + inbound, "--post-area=TALLY.STATS", "--post-password=SECRET"],
                          cwd=zrt, env=ENV, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE) for _ in range(4)]
for p in procs:
    if p.wait(timeout=60) != 0:
        fail(f"a post at once: exit {p.returncode}: {p.stderr.read()}")
if len(packets(inbound)) != 4:
    fail(f"four posts at once: the inbound holds {os.listdir(inbound)}")
log, left = toss(tosser_root, prefs)
clean_toss("toss 3", log, left, 0)
stored = area(tosser_root, "TALLY.STATS")
if len(stored) != 28:
    fail(f"after seven reports the area holds {len(stored)} messages, not 28")
else:
    for i in range(3, 7):
        check_messages(f"post {i - 2} of four at once", stored[i * 4:i * 4 + 4], pages2, month, "2:200/100.5")
msgids = [m["fields"]["MSGID"][0] for m in stored if "MSGID" in m["fields"]]
if len(msgids) != len(stored) or len(set(msgids)) != len(stored):
    fail(f"MSGIDs repeat or are missing: {msgids}")

# One message as the tosser stored it.
if stored:
    print("---- one tossed message, as read back from the JAM area ----")
    print(show(stored[0]))
    print("----")

# Controls: the checks above see what goes wrong.
# a) the same packet tossed twice: its messages are duplicates.
ctl_root, ctl_prefs = tosser("control-dupe", "2:200/100.5")
for n in (1, 2):
    shutil.copy(os.path.join(work, "first.pkt"), os.path.join(ctl_root, "in", "0000000%d.PKT" % n))
    log, left = toss(ctl_root, ctl_prefs)
if counted(log, "Duplicate messages") != [4] or len(area(ctl_root, "BAD")) != 4:
    fail(f"control: a packet tossed twice did not give 4 duplicates:\n{log}")
# b) a packet from an address that is no link of the area does not land there.
bad_root, bad_prefs = tosser("control-link", "2:200/100.5")
rc, err = run(zrt, "--post=" + os.path.join(bad_root, "in"), "--post-area=TALLY.STATS", "--post-from=2:200/100.9")
log, left = toss(bad_root, bad_prefs)
if area(bad_root, "TALLY.STATS") or not (left or area(bad_root, "BAD") or counted(log, "Bad messages") != [0]):
    fail(f"control: a packet from no link of the area was taken:\n{log}")

if failures:
    print(f"{len(failures)} checks failed")
    sys.exit(1)
print("post_tosser: all checks passed")
PY
