# Shared by the log cut tests and the crash test: a fresh working directory,
# area lines, and what the history files hold.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A quiet storing run in $1 ($2 names the case in a failure); its standard
# error goes to $work/err.
store() { (cd "$1" && "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>"$work/err") || fail "$2: the run failed: $(cat "$work/err")"; }

# A new working directory with a reset history: $1.
fresh_work() {
  mkdir -p "$1"
  (cd "$1" && printf 'AGREE\r' | "$bin" -R -Q >/dev/null 2>&1) || { echo "FAIL: the reset failed" >&2; exit 1; }
}

# One area line with CR LF: $1 tag, $2 messages.
area_line() { printf '#    Conf: %-27s Toss: %-5s Dupes: 0\r\n' "$1" "$2"; }

# "TAG=messages" for every used slot of the echo history of $1, sorted.
echo_slots() {
  python3 - "$1/WMLOGHIS.DAT" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
out = []
for i in range(1, 801):
    row = data[59 * i:59 * (i + 1)]
    if len(row) < 59:
        break
    tag = row[1:1 + row[0]].decode('latin-1').strip()
    if tag.startswith('TAGLINE'):
        continue
    out.append('%s=%d' % (tag, row[57] + 256 * row[58]))
print(' '.join(sorted(out)))
PY
}

# Column 13 (the month in progress) summed over the slots of the history
# files of $1: the echo areas' messages; the bytes of $2 (WMUPLHIS.DAT,
# WMDNLHIS.DAT or WMAKAHIS.DAT) over its first $3 slots.
echo_total() { od -An -v -tu1 -w59 "$1/WMLOGHIS.DAT" | awk 'NR > 1 && NR <= 801 { s += $58 + 256 * $59 } END { print s + 0 }'; }
node_total() {
  od -An -v -tu1 -w77 "$1/$2" |
    awk -v n="$3" 'NR > 1 && NR <= n + 1 { s += $74 + 256 * $75 + 65536 * $76 + 16777216 * $77 } END { print s + 0 }'
}
