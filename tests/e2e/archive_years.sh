#!/usr/bin/env bash
# Two years and a month of nightly storing runs (faketime for the clock,
# touch for the log's date) into a fresh history: the archive then holds
# every month of every area and node with what the nights booked, every run
# once with its sessions, and for the thirteen months the history files
# still hold the same values as their columns. Reading runs and exports
# leave the archive as it is; a reset writes nothing to it and takes no
# month from it. Leaves the README's example queries' output in
# $ARCHIVE_QUERIES_OUT when that is set.
set -euo pipefail
bin=$(realpath "$1")
src=$(realpath "$2")
for tool in faketime sqlite3 python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
export TZ=UTC
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-years.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0"
run_at() {  # run_at TIME ARGS...
  local when=$1
  shift
  NO_FAKE_STAT=1 faketime "$when" "$bin" "$@" </dev/null >/dev/null 2>"$work/err" ||
    fail "p_zrt $* at $when ended with exit code $?: $(cat "$work/err")"
}

dir=$work/bbs
mkdir -p "$dir"
cd "$dir"
printf 'AGREE\r' | "$bin" -R -Q >/dev/null 2>&1 || fail "the reset failed"
touch -d "2024-12-31 12:00:00" WM*HIS.DAT

areas=(SYSOP.GER FIDO.GER "LINUX.GER" "BBS.GER" "ÄRGER.GER")
# One night: messages per area and bytes per node from the day's number,
# with quiet nights and a quiet area now and then; the expected figures
# go to expected.txt as "table key month value" and "day value" lines.
night() {  # night DAY-NUMBER DATE
  local n=$1 day=$2 month=${2:0:7} i count bytes
  bytes=$(((n * 37) % 900 + 100))
  {
    printf '%s\r\n' "+  $(printf '%08X' "$n").PKT  -  $bytes bytes, type 2+" \
      "!  From: 2:246/1001.0   To: 2:246/1017.0" "  Packing mail for 2:246/1017.1 ($((bytes / 2)) bytes)"
    for i in "${!areas[@]}"; do
      count=$(((n * (i + 3) + i * 7) % 13))
      ((n % 17 == i)) && count=0
      ((count > 0)) || continue
      printf '#    Conf: %-27s Toss: %-5d Dupes: 0\r\n' "$(printf '%s' "${areas[$i]}" | iconv -f UTF-8 -t CP437)" "$count"
      echo "echo ${areas[$i]} $month $count" >>"$work/expected.txt"
      echo "day $day $count" >>"$work/expected.txt"
    done
  } >>WM.LOG
  echo "uplink 2:246/1001.0 $month $bytes" >>"$work/expected.txt"
  echo "downlink 2:246/1017.1 $month $((bytes / 2))" >>"$work/expected.txt"
  echo "aka 2:246/1017.0 $month $bytes" >>"$work/expected.txt"
  touch -d "$day 23:50:00" WM.LOG
  run_at "$day 23:55:00" -P -Q WM.LOG
}

start=$(date -d 2025-01-01 +%s)
nights=0
for ((n = 0; ; n++)); do
  day=$(date -u -d "@$((start + n * 86400))" +%F)
  [[ $day < 2027-02-01 ]] || break
  night "$n" "$day"
  nights=$((nights + 1))
done
[ -f ZRTARCH.DB ] || fail "no archive after $nights storing runs"
[ ! -e ZRTARCH.NEW ] && [ ! -e ZRTARCH.PND ] || fail "payload files left: $(ls -A)"

# Every month of every key, as booked.
python3 - "$work/expected.txt" <<'EOF' || fail "the archive's months differ from what was counted"
import sqlite3, sys, collections
want = collections.Counter()
days = collections.Counter()
for line in open(sys.argv[1], encoding="utf-8"):
    parts = line.split()
    if parts[0] == "day":
        days[parts[1]] += int(parts[2])
    else:
        want[(parts[0], parts[1], parts[2])] += int(parts[3])
db = sqlite3.connect("file:ZRTARCH.DB?mode=ro", uri=True)
have = {(t, k, m): v for t, k, m, v in db.execute("select tbl, key, month, value from months")}
bad = [(key, want[key], have.get(key, 0)) for key in set(want) | set(have) if want[key] != have.get(key, 0)]
months = {m for (_, _, m) in want}
print(f"{len(have)} month rows, {len(months)} months, {len(set(k for (_, k, _) in want))} keys")
for b in sorted(bad)[:10]:
    print("month differs:", b)
got_days = dict(db.execute(
    "select substr(r.time, 1, 10), sum(s.value) from sessions s join runs r using (run) "
    "where s.tbl = 'echo' group by 1"))
bad_days = [(d, days[d], got_days.get(d, 0)) for d in set(days) | set(got_days) if days[d] != got_days.get(d, 0)]
for b in sorted(bad_days)[:10]:
    print("day differs:", b)
sys.exit(1 if bad or bad_days or len(months) < 25 else 0)
EOF
runs=$(sqlite3 ZRTARCH.DB "select count(*) || ' ' || count(distinct substr(time, 1, 10)) from runs")
[ "$runs" = "$nights $nights" ] || fail "$nights nights stored, the archive's runs: $runs"

# The thirteen months of the history files against the archive.
"$bin" --json=history.json || fail "the JSON export failed"
python3 - <<'EOF' || fail "the history's columns and the archive differ"
import json, sqlite3, sys
h = json.load(open("history.json", encoding="utf-8"))
db = sqlite3.connect("file:ZRTARCH.DB?mode=ro", uri=True)
have = {(t, k, m): v for t, k, m, v in db.execute("select tbl, key, month, value from months")}
bad = []
for table in ("echo", "uplink", "downlink", "aka"):
    for row in h[table]:
        for month, value in zip(h["months"], row["values"]):
            if have.get((table, row["key"], month), 0) != value:
                bad.append((table, row["key"], month, value, have.get((table, row["key"], month))))
print(bad[:10])
sys.exit(1 if bad else 0)
EOF

# Reading runs and exports change nothing.
sum_before=$(sha256sum ZRTARCH.DB)
stat_before=$(stat -c '%Y %s' ZRTARCH.DB)
sleep 1.1
run_at "2027-01-31 23:58:00" -T -Q WM.LOG
"$bin" --json=a.json --csv=a.csv --html=a.html || fail "the exports failed"
grep -q 'id="archive-months"' a.html || fail "the page shows no archive"
[ "$(sha256sum ZRTARCH.DB)" = "$sum_before" ] && [ "$(stat -c '%Y %s' ZRTARCH.DB)" = "$stat_before" ] ||
  fail "a reading run changed the archive"
[ -z "$(ls -A | grep ZRTARCH | grep -v '^ZRTARCH\.DB$')" ] || fail "a reading run left files: $(ls -A)"

# The README's queries run on this archive.
if [ -n "${ARCHIVE_QUERIES_OUT:-}" ]; then
  awk '/^<!-- archive queries -->/ { on = 1; next } /^<!-- end archive queries -->/ { on = 0 } on && /^    sqlite3 /' \
    "$src/README.md" | sed 's/^    //' >queries.sh
  [ -s queries.sh ] || fail "no example queries found in the README"
  while IFS= read -r q; do
    echo "\$ $q"
    bash -c "$q"
    echo
  done <queries.sh >"$ARCHIVE_QUERIES_OUT"
fi

# A reset writes nothing to the archive; the next storing run takes no month
# from the fresh history (its zeros) and keeps every month before.
months_before=$(sqlite3 ZRTARCH.DB "select tbl, key, month, value from months where month < '2027-02' order by 1, 2, 3")
sum_before=$(sha256sum ZRTARCH.DB)
printf 'AGREE\r' | NO_FAKE_STAT=1 faketime "2027-02-01 10:00:00" "$bin" -R -Q >/dev/null 2>&1 || fail "the second reset failed"
[ "$(sha256sum ZRTARCH.DB)" = "$sum_before" ] || fail "the reset changed the archive"
night 9999 2027-02-01
months_after=$(sqlite3 ZRTARCH.DB "select tbl, key, month, value from months where month < '2027-02' order by 1, 2, 3")
[ "$months_before" = "$months_after" ] || fail "the run after the reset changed months before its own"
feb=$(sqlite3 ZRTARCH.DB "select count(*) from months where month = '2027-02' and value > 0")
[ "$feb" -gt 0 ] || fail "the run after the reset wrote no month in progress"
echo "archive years: $nights nights, every month and day as counted"
