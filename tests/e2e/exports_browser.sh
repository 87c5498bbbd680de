#!/usr/bin/env bash
# The HTML page in a real browser (headless Chromium, driven through the
# DevTools protocol on a pipe): it loads from disk with no console error and
# no request beyond its own file; screenshots at 1280 x 800 and 390 x 844
# (light and dark) are not blank and are kept in the build directory; the
# page fits 390 px; it prints (white paper also with a dark setting); its tables hold the numbers of the JSON
# export; tidy finds no error. With an archive of ten years (made by a
# storing run and filled with sqlite3) the page's archived months, years and
# last 31 days hold what queries of the archive's views give. Exit 77 (skipped) only when Chromium cannot
# be installed on this machine.
set -euo pipefail
bin=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artefacts=$(dirname "$bin")/test-artefacts/html
mkdir -p "$artefacts"

install_pkg() {
  [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null || return 1
  DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y -qq "$1" >/dev/null 2>&1 ||
    { timeout 300 apt-get update -qq >/dev/null 2>&1 &&
      DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y -qq "$1" >/dev/null 2>&1; }
}
if ! command -v chromium >/dev/null; then
  install_pkg chromium || true
  command -v chromium >/dev/null || { echo "SKIP: chromium cannot be installed here"; exit 77; }
fi
command -v tidy >/dev/null || install_pkg tidy || { echo "FAIL: tidy is missing and cannot be installed"; exit 1; }

python3 - "$bin" "$src" "$work" "$artefacts" <<'PY'
import base64, json, os, re, select, shutil, struct, subprocess, sys, time, zlib

binary, src, work, artefacts = sys.argv[1:5]
failures = []
def fail(msg):
    failures.append(msg)
    print("FAIL:", msg, flush=True)

# --- history files with thirteen months of figures and awkward keys -------
ECHO, NODE = 59, 77
FILES = [("WMLOGHIS.DAT", "echo", 800, 32), ("WMUPLHIS.DAT", "uplink", 40, 24),
         ("WMDNLHIS.DAT", "downlink", 60, 24), ("WMAKAHIS.DAT", "aka", 20, 24)]
FREE = b"00000:00000/00000.00000 "
def write_history(d, slots):
    os.makedirs(d, exist_ok=True)
    for name, kind, n, cap in FILES:
        out = []
        for i in range(n + 2):
            length, key, values = slots.get(kind, {}).get(i) or (
                (32, b"TAGLINE" + str(i).rjust(3).encode() + b" " * 22, [0] * 13) if kind == "echo" else (24, FREE, [0] * 13))
            out.append(bytes([length]) + key[:cap].ljust(cap, b" ") +
                       struct.pack("<13H" if kind == "echo" else "<13i", *values))
        open(os.path.join(d, name), "wb").write(b"".join(out))

tags = [b"FIDO.GER", b"SYSOP.GER", b"<script>alert(1)</script>", b'A&B "q" \'x\'', b"M\x84RCHEN.GER",
        b"\xcd\xcd\xb3 BOX", b"LINUX.GER", b"OS2.GER", b"AMIGA.GER", b"MODEM.GER"] + \
       [f"AREA{i:02d}.GER".encode() for i in range(25)]
echo = {i + 1: (len(t), t, [((i * 37 + c * 11) % 50) * (i % 7 + 1) * (10 if i < 10 else 1) for c in range(1, 14)]) for i, t in enumerate(tags)}
echo[800] = (9, b"LAST.SLOT", [5] * 13)
uplinks = {i: (len(k), k, [(i * 150000 + c * 9000) for c in range(1, 14)])
           for i, k in enumerate([b"2:246/1001.0", b"2:246/1002.0", b"21:492/100.0", b"2:2476/10.0"], 1)}
downlinks = {i: (len(k), k, [(i * 80000 + c * 5000) * (1 if i != 3 else -1) for c in range(1, 14)])
             for i, k in enumerate([b"2:246/1020.0", b"2:246/1021.0", b"2:246/1099.0 <b>"], 1)}
akas = {1: (12, b"2:246/1017.0", [300000 + c for c in range(13)]), 2: (12, b"21:492/117.0", [1000] * 13)}
pages = {
    "rich": {"echo": echo, "uplink": uplinks, "downlink": downlinks, "aka": akas},
    "empty": {},
    "archive": {"echo": echo, "uplink": uplinks, "downlink": downlinks, "aka": akas},
}

# --- the archive: a storing run makes it, sqlite3 adds ten years ----------
def sqlite(d, sql):
    r = subprocess.run(["sqlite3", "-separator", "|", "ZRTARCH.DB", sql], cwd=d, capture_output=True, text=True,
                       timeout=60)
    if r.returncode != 0:
        fail(f"sqlite3 {sql!r}: {r.stderr}")
    return [line.split("|") for line in r.stdout.splitlines()]

def make_archive(d):
    open(os.path.join(d, "WM.LOG"), "wb").write(
        b"+  0000AB01.PKT  -  1000 bytes, type 2+\r\n!  From: 2:246/1001.0   To: 2:246/1017.0\r\n"
        b"#    Conf: FIDO.GER                    Toss: 7     Dupes: 0\r\n")
    r = subprocess.run([binary, "-P", "-Q", "WM.LOG"], cwd=d, capture_output=True, timeout=60,
                       stdin=subprocess.DEVNULL)
    if r.returncode != 0 or not os.path.exists(os.path.join(d, "ZRTARCH.DB")):
        fail(f"archive: the storing run failed ({r.returncode}): {r.stderr!r}")
        return
    ids = {(int(t), k): int(i) for i, t, k in sqlite(d, "select id, tbl, key from archive_keys")}
    sql = ["begin;"]
    for (tbl, key), kid in ids.items():
        for month in range(2016 * 12 + 11, 2026 * 12 + 11):  # Dec 2016 .. Nov 2026
            value = (month * 7 + kid * 13) % 90 * (1000 if tbl else 1) + (month % 12) * 3
            sql.append(f"insert or ignore into month_values values({kid}, {month}, {value}, 0);")
    first_run = int(sqlite(d, "select max(run) from runs")[0][0])
    day = sqlite(d, "select substr(max(time), 1, 10) from runs")[0][0]
    for n in range(1, 41):  # forty nightly runs before the one above
        sql.append(f"insert into run_rows(id, time, log, bytes) values({900000 + n}, "
                   f"strftime('%Y-%m-%dT06:00:00', date('{day}', '-{n} days')), 'WM.LOG', {n * 100});")
        for (tbl, key), kid in ids.items():
            if (n + kid) % 5:
                sql.append(f"insert into session_values values(last_insert_rowid() + 0 * {first_run}, {kid}, "
                           f"{(n * kid) % 40 * (500 if tbl else 1) + 1});")
    sql.append("commit;")
    # last_insert_rowid() changes with each insert: the sessions name their run by its id instead.
    text = "\n".join(sql).replace("last_insert_rowid() + 0 * " + str(first_run), "(select max(run) from run_rows)")
    subprocess.run(["sqlite3", "ZRTARCH.DB"], cwd=d, input=text, text=True, check=True, timeout=120)

ARCHIVE_EXTRACT = r"""(() => {
  const nums = el => [...el.querySelectorAll('[data-value]')].map(x => Number(x.dataset.value));
  const rows = sel => [...document.querySelectorAll(sel + ' tbody tr')].map(r => [r.querySelector('th').textContent.trim(), ...nums(r)]);
  return {months: [...document.querySelectorAll('#archive-months rect > title')].map(t => t.textContent),
          years: rows('#archive-years'),
          days: [...document.querySelectorAll('#archive-days tbody tr')].map(r => [r.querySelector('time').getAttribute('datetime'), ...nums(r)]),
          dayBars: document.querySelectorAll('#archive-days-chart rect > title').length,
          monthsChartWidth: document.getElementById('archive-months').getBoundingClientRect().width};
})()"""

def check_archive(d, got):
    MONTHS = ['Jan','Feb','Mar','Apr','May','Jun','Jul','Aug','Sep','Oct','Nov','Dec']
    want = {m: int(v) for m, v in sqlite(d, "select month, sum(value) from months where tbl = 'echo' group by month")}
    first, last = min(want), max(want)
    shown = {}
    for title in got["months"]:
        m = re.fullmatch(r"(\w{3}) (\d{4}): ([\d,]+) messages", title)
        if not m:
            fail(f"archive: month bar title {title!r}")
            continue
        shown[f"{m[2]}-{MONTHS.index(m[1]) + 1:02d}"] = int(m[3].replace(",", ""))
    span = (int(last[:4]) * 12 + int(last[5:])) - (int(first[:4]) * 12 + int(first[5:])) + 1
    if len(got["months"]) != span or span < 120:
        fail(f"archive: {len(got['months'])} month bars for {span} months from {first} to {last}")
    if any(shown.get(m) != v for m, v in want.items()) or any(v and m not in want for m, v in shown.items()):
        fail(f"archive: month bars differ from the archive: {sorted(set(shown.items()) ^ set(want.items()))[:6]}")
    years = [[y, int(a), int(b), int(c)] for y, a, b, c in sqlite(d,
        "select substr(month, 1, 4), coalesce(sum(case when tbl = 'echo' then value end), 0), "
        "coalesce(sum(case when tbl = 'uplink' then value end), 0), coalesce(sum(case when tbl = 'downlink' then value end), 0) "
        "from months group by 1 order by 1")]
    if got["years"] != years:
        fail(f"archive: years {got['years']} against {years}")
    days = {day: [int(a), int(b), int(c)] for day, a, b, c in sqlite(d,
        "select substr(r.time, 1, 10), coalesce(sum(case when s.tbl = 'echo' then s.value end), 0), "
        "coalesce(sum(case when s.tbl = 'uplink' then s.value end), 0), coalesce(sum(case when s.tbl = 'downlink' then s.value end), 0) "
        "from sessions s join runs r using (run) where r.time >= date((select max(time) from runs), '-30 days') "
        "group by 1")}
    newest = sqlite(d, "select substr(max(time), 1, 10) from runs")[0][0]
    if len(got["days"]) != 31 or got["days"][0][0] != newest or got["dayBars"] != 31:
        fail(f"archive: {len(got['days'])} day rows from {got['days'][:1]}, {got['dayBars']} day bars, newest run {newest}")
    for day, *values in got["days"]:
        if values != days.get(day, [0, 0, 0]):
            fail(f"archive: day {day}: page {values}, archive {days.get(day)}")
    if sum(1 for v in days.values() if v[0]) < 20:
        fail(f"archive: the last 31 days hold too few days with messages to show anything: {days}")


# --- a minimal DevTools client over --remote-debugging-pipe ---------------
class Browser:
    def __init__(self, profile):
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()
        def fds():
            a, b = os.dup(to_child_r), os.dup(from_child_w)
            os.dup2(a, 3)
            os.dup2(b, 4)
        self.log = open(os.path.join(work, "chromium.log"), "ab")
        self.proc = subprocess.Popen(
            [shutil.which("chromium"), "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
             "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check", "--disable-extensions",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-default-apps", "--hide-scrollbars", "--mute-audio", "about:blank"],
            preexec_fn=fds, close_fds=False, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def send(self, method, params=None, timeout=30):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if self.session and not method.startswith("Target."):
            msg["sessionId"] = self.session
        os.write(self.to_child, json.dumps(msg).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            for m in self._read(deadline):
                if m.get("id") == self.next_id:
                    if "error" in m:
                        raise RuntimeError(f"{method}: {m['error']}")
                    return m.get("result", {})
                self.events.append(m)

    def wait_event(self, name, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            for i, e in enumerate(self.events):
                if e.get("method") == name:
                    return self.events.pop(i)
            self.events.extend(self._read(deadline))

    def _read(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer from chromium")
            ready, _, _ = select.select([self.from_child], [], [], left)
            if ready:
                chunk = os.read(self.from_child, 1 << 20)
                if not chunk:
                    raise RuntimeError("chromium ended")
                self.buffer += chunk
        parts = self.buffer.split(b"\0")
        self.buffer = parts[-1]
        return [json.loads(p) for p in parts[:-1]]

    def close(self):
        try:
            self.send("Browser.close", timeout=10)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

def png_check(label, data, width, height):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{label}: not a PNG")
        return
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if (w, h) != (width, height):
        fail(f"{label}: screenshot is {w} x {h}, expected {width} x {height}")
    raw = zlib.decompress(idat)
    stride = len(raw) // h
    rows = {raw[i * stride:(i + 1) * stride] for i in range(h)}
    if len(rows) < 40:
        fail(f"{label}: screenshot looks blank ({len(rows)} distinct rows)")

EXTRACT = r"""(() => {
  const nums = el => [...el.querySelectorAll('[data-value]')].map(x => Number(x.dataset.value));
  const rows = id => [...document.querySelectorAll('#' + id + ' tbody tr')]
      .filter(r => r.querySelector('[data-value]'))
      .map(r => ({key: (r.querySelector('th.key') || r.querySelector('th')).firstChild.textContent, values: nums(r)}));
  return {months: rows('months'), areasNow: rows('areas-now'), areasTwelve: rows('areas-twelve'),
          uplinks: rows('uplinks'), downlinks: rows('downlinks'), akas: rows('akas'),
          cards: ['now-messages', 'now-received', 'now-packed'].map(id => nums(document.getElementById(id))),
          scripts: document.scripts.length, title: document.title,
          akaHeading: document.querySelector('.akas').textContent,
          charts: [...document.querySelectorAll('svg.chart')].map(s => s.querySelectorAll('rect > title').length),
          scrollWidth: document.documentElement.scrollWidth, text: document.body.textContent,
          background: getComputedStyle(document.body).backgroundColor};
})()"""

def expected_from_json(doc):
    def sums(kind):
        return [sum(e["values"][i] for e in doc[kind]) for i in range(13)]
    m, r, p = sums("echo"), sums("uplink"), sums("downlink")
    months = [[m[i], r[i], p[i]] for i in range(13)]
    def busiest(twelve):
        ranked = [(e["key"], sum(e["values"][:12]) if twelve else e["values"][12]) for e in doc["echo"]]
        ranked = [x for x in ranked if x[1] > 0]
        ranked.sort(key=lambda x: -x[1])  # stable: slot order on ties
        return [{"key": k, "values": [v]} for k, v in ranked[:20]]
    def nodes(kind):
        rows = [(e["key"], e["values"][12], sum(e["values"][:12])) for e in doc[kind]]
        rows.sort(key=lambda x: -(x[1] + x[2]))
        return [{"key": k, "values": [a, b]} for k, a, b in rows]
    cards = [[v[12], v[0], round(sum(v[:12]) / 12, 2)] for v in (m, r, p)]
    return {"months": months, "areasNow": busiest(False), "areasTwelve": busiest(True),
            "uplinks": nodes("uplink"), "downlinks": nodes("downlink"), "akas": nodes("aka"), "cards": cards}

for name, slots in pages.items():
    d = os.path.join(work, name)
    write_history(d, slots)
    stamp = time.mktime((2026, 12, 20, 21, 30, 0, 0, 0, -1))
    os.utime(os.path.join(d, "WMLOGHIS.DAT"), (stamp, stamp))
    if name == "archive":
        make_archive(d)
        os.utime(os.path.join(d, "WMLOGHIS.DAT"), (stamp, stamp))
        archive_before = open(os.path.join(d, "ZRTARCH.DB"), "rb").read()
    r = subprocess.run([binary, "--json=page.json", "--html=page.html"], cwd=d, capture_output=True, timeout=60)
    if r.returncode != 0:
        fail(f"{name}: p_zrt exit {r.returncode}: {r.stderr!r}")
        continue
    page = os.path.join(d, "page.html")
    shutil.copy(page, os.path.join(artefacts, f"{name}.html"))
    t = subprocess.run(["tidy", "-e", "-q", page], capture_output=True, text=True, timeout=60)
    if t.returncode >= 2 or "Error:" in t.stderr:
        fail(f"{name}: tidy finds errors:\n{t.stderr}")
    elif t.stderr.strip():
        print(f"note: tidy warnings on {name}:\n{t.stderr}")
    html = open(page, encoding="utf-8").read()
    if re.search(r"<script|\son\w+=|<link|<img|<iframe|@import|url\(", html, re.I):
        fail(f"{name}: the page holds a script, a handler or a reference to another resource")

    b = Browser(os.path.join(work, "profile-" + name))
    try:
        target = b.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        b.session = b.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            b.send(domain + ".enable")
        b.send("Emulation.setDeviceMetricsOverride", {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
        b.events.clear()
        url = "file://" + page
        b.send("Page.navigate", {"url": url})
        b.wait_event("Page.loadEventFired", timeout=60)
        time.sleep(0.3)
        shot = base64.b64decode(b.send("Page.captureScreenshot", {"format": "png"})["data"])
        open(os.path.join(artefacts, f"{name}-1280x800.png"), "wb").write(shot)
        png_check(f"{name} 1280 x 800", shot, 1280, 800)
        got = b.send("Runtime.evaluate", {"expression": EXTRACT, "returnByValue": True})["result"]["value"]
        light = got["background"]
        if name == "archive":
            archive_got = b.send("Runtime.evaluate", {"expression": ARCHIVE_EXTRACT, "returnByValue": True})["result"]["value"]

        b.send("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
        time.sleep(0.3)
        shot = base64.b64decode(b.send("Page.captureScreenshot", {"format": "png"})["data"])
        open(os.path.join(artefacts, f"{name}-390x844.png"), "wb").write(shot)
        png_check(f"{name} 390 x 844", shot, 390, 844)
        narrow = b.send("Runtime.evaluate", {"expression": EXTRACT, "returnByValue": True})["result"]["value"]
        if narrow["scrollWidth"] > 390:
            fail(f"{name}: at 390 px the page is {narrow['scrollWidth']} px wide")

        b.send("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        time.sleep(0.3)
        shot = base64.b64decode(b.send("Page.captureScreenshot", {"format": "png"})["data"])
        open(os.path.join(artefacts, f"{name}-390x844-dark.png"), "wb").write(shot)
        png_check(f"{name} 390 x 844 dark", shot, 390, 844)
        dark = b.send("Runtime.evaluate", {"expression": EXTRACT, "returnByValue": True})["result"]["value"]["background"]
        if dark == light:
            fail(f"{name}: the dark scheme has the light background {light}")
        b.send("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": "light"}]})
        pdf = base64.b64decode(b.send("Page.printToPDF", {"printBackground": True}, timeout=60)["data"])
        open(os.path.join(artefacts, f"{name}.pdf"), "wb").write(pdf)
        if not pdf.startswith(b"%PDF") or len(pdf) < 5000:
            fail(f"{name}: printing gave no proper PDF")
        b.send("Emulation.setDeviceMetricsOverride", {"width": 800, "height": 1100, "deviceScaleFactor": 1, "mobile": False})
        b.send("Emulation.setEmulatedMedia", {"media": "print", "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        time.sleep(0.3)
        shot = base64.b64decode(b.send("Page.captureScreenshot", {"format": "png"})["data"])
        open(os.path.join(artefacts, f"{name}-print.png"), "wb").write(shot)
        png_check(f"{name} print", shot, 800, 1100)
        printed = b.send("Runtime.evaluate", {"expression": EXTRACT, "returnByValue": True})["result"]["value"]["background"]
        if printed != "rgb(255, 255, 255)":
            fail(f"{name}: printed on {printed}, not white, with a dark setting")

        # Nothing but the page itself was requested, and nothing complained.
        requested = [e["params"]["request"]["url"] for e in b.events if e.get("method") == "Network.requestWillBeSent"]
        if url not in requested:
            fail(f"{name}: the request for the page itself was not seen, so the request check sees nothing")
        for e in b.events:
            method, params = e.get("method"), e.get("params", {})
            if method == "Network.requestWillBeSent" and params["request"]["url"] != url:
                fail(f"{name}: request for {params['request']['url']}")
            if method == "Runtime.exceptionThrown":
                fail(f"{name}: exception {params}")
            if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "warning", "assert"):
                fail(f"{name}: console {params.get('type')}: {params.get('args')}")
            if method == "Log.entryAdded" and params["entry"]["level"] in ("error", "warning"):
                fail(f"{name}: log {params['entry']['level']}: {params['entry'].get('text')}")
    except Exception as e:
        fail(f"{name}: browser session failed: {e!r}")
        got = None
    finally:
        b.close()
    if not got:
        continue

    doc = json.load(open(os.path.join(d, "page.json"), encoding="utf-8"))
    want = expected_from_json(doc)
    if [r["values"] for r in got["months"]] != want["months"]:
        fail(f"{name}: month table {got['months']} against {want['months']}")
    if [r["key"] for r in got["months"]] != [f"{['Jan','Feb','Mar','Apr','May','Jun','Jul','Aug','Sep','Oct','Nov','Dec'][int(m[5:]) - 1]} {m[:4]}" +
                                             (" (in progress)" if i == 12 else "") for i, m in enumerate(doc["months"])]:
        fail(f"{name}: month labels {[r['key'] for r in got['months']]}")
    for table in ("areasNow", "areasTwelve", "uplinks", "downlinks", "akas"):
        if got[table] != want[table]:
            fail(f"{name}: table {table}:\n page {got[table]}\n json {want[table]}")
    cards = [[c[0], c[1], round(c[2], 2)] for c in got["cards"]]
    if cards != want["cards"]:
        fail(f"{name}: comparison figures {cards} against {want['cards']}")
    if got["scripts"]:
        fail(f"{name}: the page holds scripts")
    if any(n != 13 * k for n, k in zip(got["charts"], (1, 2))) or len(got["charts"]) != (4 if name == "archive" else 2):
        fail(f"{name}: chart bars with titles {got['charts']}")
    if name == "archive":
        check_archive(d, archive_got)
        if open(os.path.join(d, "ZRTARCH.DB"), "rb").read() != archive_before:
            fail("archive: making the page changed the archive")
    elif "archive-months" in html:
        fail(f"{name}: the page shows an archive where there is none")
    akas = [e["key"] for e in doc["aka"]]
    if any(a not in got["akaHeading"] for a in akas):
        fail(f"{name}: heading {got['akaHeading']!r} lacks the AKAs {akas}")
    shown = [r["key"] for r in got["areasTwelve"] + got["areasNow"] + got["downlinks"]]
    for key in ("<script>alert(1)</script>", 'A&B "q" \'x\'', "M\u00e4RCHEN.GER", "\u2550\u2550\u2502 BOX",
                "2:246/1099.0 <b>"):
        if name == "rich" and key not in shown:
            fail(f"{name}: the key {key!r} is not shown as text in the tables")

print("screenshots and pages in", artefacts)
sys.exit(1 if failures else 0)
PY
echo "exports_browser: all checks passed"
