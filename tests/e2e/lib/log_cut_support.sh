# Shared by the log cut tests: a fresh working directory, area lines, and
# what the echo history holds.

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

# The messages of all slots of the echo history of $1.
echo_messages() { echo_slots "$1" | tr ' ' '\n' | awk -F= '{ s += $2 } END { print s + 0 }'; }

# The bytes of all slots of the uplink (or, with $2 = aka, own address)
# history of $1 in the month in progress.
node_bytes() {
  python3 - "$1" "${2:-uplink}" <<'PY'
import sys
name, slots = {'uplink': ('WMUPLHIS.DAT', 40), 'aka': ('WMAKAHIS.DAT', 20)}[sys.argv[2]]
data = open(sys.argv[1] + '/' + name, 'rb').read()
print(sum(int.from_bytes(data[77 * i + 73:77 * i + 77], 'little') for i in range(1, slots + 1)))
PY
}
