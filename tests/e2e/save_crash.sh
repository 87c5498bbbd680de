#!/usr/bin/env bash
# A storing run killed (SIGKILL) at each system call of its save and of its
# log cut, while a second process keeps appending to the log; after each
# kill the next run. No kill may leave a mix of old and new history files,
# a part of the log counted twice, a line lost or a stray file.
#
# The kill points are the calls that a complete run makes from the moment it
# checks that the log can be emptied; strace stops the run on entering the
# k-th call of one kind and kills it there. Without a working strace the
# run is killed after random delays instead.
#
# Every appended unit is four lines of 64 bytes: a packet line, a From line
# (100 bytes for the uplink and the AKA), a downlink line (50 bytes) and an
# area line (1 message). Without the appender a unit is written at once,
# and the history always holds n messages, 100n, 100n and 50n bytes for one
# n. The appender writes every line in three pieces (a part, the rest
# with its CR, the LF): a storing run counts whole lines only, and never
# ends between a packet line and its From line, so the history may also
# hold the first lines of unit n + 1 (its From line, then its downlink
# line) but never a part of a line nor a From line without its packet's
# size. A mixed set breaks that; at the end n must be the number of units
# written.
#
# Besides the calls of every kind, the calls on the log itself are kill
# points of their own (strace -P), counted in the thread that makes them:
# the lease, the cut made under it on a thread of its own, and the checks
# of the lease while it is held.
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
. "$(dirname "$0")/lib/log_cut_support.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tallyscribe-crash.XXXXXX")
appender=
cleanup() {
  [ -n "$appender" ] && kill "$appender" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
deadline=$((SECONDS + ${CRASH_TEST_SECONDS:-45}))
# The leak check of a sanitizer build cannot run under a tracer.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

unit_lines() {
  printf '%-62s\n' "+  $(printf '%08X' "$1").PKT  -  100 bytes, type 2+" \
    "!  From: 2:246/1001.0   To: 2:246/1017.0" "  Packing mail for 2:246/1017.1 (50 bytes)" \
    "$(printf '#    Conf: %-27s Toss: 1     Dupes: 0' AREA.ONE)"
}
unit() { unit_lines "$1" | sed 's/$/\r/'; }
# Appends a unit to $2, each line in three pieces: a part, the rest with
# its CR, the LF.
unit_in_pieces() {
  local line cut
  while IFS= read -r line; do
    cut=$((RANDOM % 61 + 1))
    printf '%s' "${line:0:cut}" >>"$2"
    printf '%s\r' "${line:cut}" >>"$2"
    printf '\n' >>"$2"
  done < <(unit_lines "$1")
}

# A storing run in $1 killed after $2 hundredths of a second; its exit status.
killed_after_delay() {
  (cd "$1" && exec "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>&1) &
  local pid=$! status=0
  sleep "0.0$2"
  kill -KILL "$pid" 2>/dev/null || true
  { wait "$pid" || status=$?; } 2>/dev/null
  return "$status"
}

# The units the history holds; fails on a mixed set. $3: 1 when the lines
# of the next unit may be counted in part.
stored_units() {
  local e u d a
  e=$(echo_total "$1")
  u=$(node_total "$1" WMUPLHIS.DAT 40)
  d=$(node_total "$1" WMDNLHIS.DAT 60)
  a=$(node_total "$1" WMAKAHIS.DAT 20)
  if [ "$u" -eq $((100 * e)) ] && [ "$a" -eq $((100 * e)) ] && [ "$d" -eq $((50 * e)) ]; then
    :
  elif [ "${3:-0}" -eq 1 ] && [ "$u" -eq $((100 * (e + 1))) ] && [ "$a" -eq "$u" ] &&
    { [ "$d" -eq $((50 * e)) ] || [ "$d" -eq $((50 * (e + 1))) ]; }; then
    :
  else
    fail "$2: the history files are not one set: $e messages, uplink $u, downlink $d, aka $a bytes"
  fi
  echo "$e"
}
no_strays() {
  local extra
  extra=$(cd "$1" && ls -A | grep -vxE 'WM\.LOG|WM(LOG|UPL|DNL|AKA)HIS\.DAT|ZRTERROR\.LST|ZRTSKIP\.DAT|ZRTARCH\.DB' || true)
  [ -z "$extra" ] || fail "$2: files left behind: $extra"
}
# What a kill left before the recovery, for the summary.
left_behind() {
  local what="" f
  for f in "$1"/ZRTCOMIT.TMP "$1"/ZRTCOMIT.DAT "$1"/*.new "$1"/ZRTSKIP.TMP; do
    [ -e "$f" ] && what+="${f##*/} "
  done
  echo "${what:-nothing}"
}

use_strace=0
if command -v strace >/dev/null 2>&1 && strace -qq -o /dev/null true 2>/dev/null; then use_strace=1; fi

# One directory: fresh history, a log of 64 units, an appender.
# $1: directory, $2: with an appender (1) or without (0).
run_trials() {
  local dir=$1 with_appender=$2 written=64 i
  mkdir -p "$dir"
  (cd "$dir" && printf 'AGREE\r' | "$bin" -R -Q >/dev/null 2>&1) || fail "the reset failed"
  for ((i = 1; i <= 64; i++)); do unit "$i"; done >"$dir/WM.LOG"
  rm -f "$dir/../stop" "$dir/../appended"
  if [ "$with_appender" -eq 1 ]; then
    (
      n=64
      while [ ! -e "$dir/../stop" ]; do
        n=$((n + 1))
        unit_in_pieces "$n" "$dir/WM.LOG"
      done
      echo "$n" >"$dir/../appended"
    ) &
    appender=$!
  fi

  # The kill points: each call of these kinds from the log check on.
  local points=()
  if [ "$use_strace" -eq 1 ]; then
    local kinds=openat,write,fsync,rename,fallocate,unlink,ftruncate,fchown,fchmod,utimensat,flock,pread64,fcntl,dup,dup2,clone,clone3
    # Each thread counts its own calls, as strace's injection does.
    # Signals in the trace (the lease's SIGIO when the appender opens the
    # log) and the ends of calls another thread interrupted are not calls.
    local count_calls='
      { split($1, w, " "); pid = w[1]; name = w[2] }
      name == "" || name ~ /^(---|\+\+\+|<\.\.\.)/ { next }
      { count[pid, name]++ }
      !started && name == "openat" && $0 ~ /WM\.LOG", O_RDWR/ { started = 1 }
      started { print prefix name ":" count[pid, name] }'
    (cd "$dir" && strace -f -qq -o "$work/trace" -e trace="$kinds" "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>&1) ||
      fail "the traced run failed"
    # The calls on the log, from a run that got its lease and cut the log
    # (the appender may hold the log open when a run wants it: then it is
    # left as it is).
    local try
    for ((try = 0; try < 10; try++)); do
      (cd "$dir" && strace -f -qq -o "$work/trace.log" -P "$dir/WM.LOG" \
        -e trace=openat,fcntl,ftruncate,fallocate,fsync,pread64 "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>&1) ||
        fail "the traced run failed"
      grep -qE '^[0-9]+ +(ftruncate|fallocate)\(' "$work/trace.log" && break
      [ "$with_appender" -eq 1 ] || unit $((written += 1)) >>"$dir/WM.LOG"
    done
    # The calls on the log first: the lease and the cut under it.
    mapfile -t points < <(
      awk -F'(' -v prefix=log: -v started=1 "$count_calls" "$work/trace.log" | awk '!seen[$0]++'
      awk -F'(' -v prefix= -v started=0 "$count_calls" "$work/trace" | awk '!seen[$0]++'
    )
    [ "${#points[@]}" -gt 20 ] || fail "too few kill points found (${#points[@]})"
  else
    for ((i = 0; i < 60; i++)); do points+=("delay:$((RANDOM % 40))"); done
  fi

  local before after point kills=0 trials=0 state status
  before=$(stored_units "$dir" "start" "$with_appender")
  for point in "${points[@]}"; do
    [ "$SECONDS" -lt "$deadline" ] || break
    status=0
    if [ "$with_appender" -eq 0 ]; then
      written=$((written + 1))
      unit "$written" >>"$dir/WM.LOG"
    fi
    if [ "${point%%:*}" = delay ]; then
      killed_after_delay "$dir" "${point#*:}" || status=$?
    else
      local only=() call=$point
      if [ "${point%%:*}" = log ]; then
        only=(-P "$dir/WM.LOG")
        call=${point#log:}
      fi
      { (cd "$dir" && exec strace -f -qq -o /dev/null "${only[@]}" -e trace="${call%%:*}" \
        -e inject="${call%%:*}:signal=KILL:when=${call#*:}" "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>&1) ||
        status=$?; } 2>/dev/null
    fi
    [ "$status" -eq 0 ] || [ "$status" -eq 137 ] || fail "kill at $point: the run ended with $status"
    [ "$status" -eq 137 ] && kills=$((kills + 1))
    trials=$((trials + 1))
    state=$(left_behind "$dir")
    # The next run recovers first; a test run stores nothing else.
    (cd "$dir" && "$bin" -T -Q WM.LOG </dev/null >/dev/null 2>"$work/err") ||
      fail "kill at $point: the next run failed: $(cat "$work/err")"
    after=$(stored_units "$dir" "kill at $point" "$with_appender")
    archive_agrees "$dir" "$after" "kill at $point"
    [ "$after" -ge "$before" ] || fail "kill at $point: counts went back from $before to $after"
    no_strays "$dir" "kill at $point"
    [ "$status" -eq 137 ] &&
      echo "kill at $point left: $state-> after recovery: $([ "$after" -gt "$before" ] && echo new || echo old) history"
    before=$after
  done

  if [ "$with_appender" -eq 1 ]; then
    touch "$dir/../stop"
    wait "$appender"
    appender=
    written=$(cat "$dir/../appended")
  fi
  (cd "$dir" && "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>"$work/err") ||
    fail "the last run failed: $(cat "$work/err")"
  after=$(stored_units "$dir" "the end")
  no_strays "$dir" "the end"
  [ "$after" -eq "$written" ] ||
    fail "$written units were written, the history holds $after ($([ "$after" -gt "$written" ] && echo counted twice || echo lost))"
  echo "$dir: $trials trials, $kills kills, all $written units counted once"
  [ "$kills" -gt 10 ] || fail "too few runs were killed ($kills)"
}

# ---- The archive's writes -------------------------------------------------
# After each recovery the archive holds a run's rows exactly when the history
# holds its counts: what the sessions booked and the months' values both
# add up to the units the history holds, never more (a run twice) or less.
archive_agrees() {  # archive_agrees DIR UNITS WHAT
  local db=$1/ZRTARCH.DB sessions months
  [ -e "$1/ZRTARCH.PND" ] && fail "$3: rows were left pending: $(ls -A "$1")"
  if [ ! -e "$db" ]; then
    [ "$2" -eq 0 ] || fail "$3: the history holds $2 units and there is no archive"
    return 0
  fi
  sessions=$(sqlite3 "$db" "select coalesce(sum(value), 0) from sessions where tbl = 'echo'")
  months=$(sqlite3 "$db" "select coalesce(sum(value), 0) from months where tbl = 'echo'")
  [ "$sessions" -eq "$2" ] && [ "$months" -eq "$2" ] ||
    fail "$3: the history holds $2 units, the archive's sessions $sessions and months $months"
}
# Kills at each call from the run's archive payload on (the payload's
# write, the SQLite transaction, the removals), without an appender.
run_archive_trials() {
  local dir=$1 written=64 i before after point status kills=0 trials=0 adeadline=$((SECONDS + ${CRASH_ARCHIVE_SECONDS:-40}))
  mkdir -p "$dir"
  (cd "$dir" && printf 'AGREE\r' | "$bin" -R -Q >/dev/null 2>&1) || fail "the reset failed"
  for ((i = 1; i <= 64; i++)); do unit "$i"; done >"$dir/WM.LOG"
  (cd "$dir" && "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>&1) || fail "the first archive run failed"
  local points=()
  if [ "$use_strace" -eq 1 ]; then
    unit $((++written)) >>"$dir/WM.LOG"
    local kinds=openat,write,pwrite64,fsync,fdatasync,rename,unlink,ftruncate,fcntl,close
    (cd "$dir" && strace -qq -o "$work/atrace" -e trace="$kinds" "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>&1) ||
      fail "the traced archive run failed"
    mapfile -t points < <(awk -F'(' '
      /^(---|\+\+\+) / { next }
      { name = $1; count[name]++ }
      !started && name == "openat" && $0 ~ /ZRTARCH\.NEW/ { started = 1 }
      started { print name ":" count[name] }' "$work/atrace")
    [ "${#points[@]}" -gt 10 ] || fail "too few archive kill points found (${#points[@]})"
  else
    for ((i = 0; i < 40; i++)); do points+=("delay:$((RANDOM % 40))"); done
  fi
  before=$(stored_units "$dir" "archive start")
  archive_agrees "$dir" "$before" "archive start"
  for point in "${points[@]}"; do
    [ "$SECONDS" -lt "$adeadline" ] || break
    status=0
    unit $((++written)) >>"$dir/WM.LOG"
    if [ "${point%%:*}" = delay ]; then
      killed_after_delay "$dir" "${point#*:}" || status=$?
    else
      { (cd "$dir" && exec strace -qq -o /dev/null -e trace="${point%%:*}" \
        -e inject="${point%%:*}:signal=KILL:when=${point#*:}" "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>&1) ||
        status=$?; } 2>/dev/null
    fi
    [ "$status" -eq 0 ] || [ "$status" -eq 137 ] || fail "archive kill at $point: the run ended with $status"
    [ "$status" -eq 137 ] && kills=$((kills + 1))
    trials=$((trials + 1))
    local state
    state=$(left_behind "$dir")
    [ -e "$dir/ZRTARCH.NEW" ] && state+="ZRTARCH.NEW "
    [ -e "$dir/ZRTARCH.DB-journal" ] && state+="ZRTARCH.DB-journal "
    (cd "$dir" && "$bin" -T -Q WM.LOG </dev/null >/dev/null 2>"$work/err") ||
      fail "archive kill at $point: the next run failed: $(cat "$work/err")"
    after=$(stored_units "$dir" "archive kill at $point")
    archive_agrees "$dir" "$after" "archive kill at $point"
    no_strays "$dir" "archive kill at $point"
    [ "$status" -eq 137 ] && echo "archive kill at $point left: $state-> $after units in history and archive"
  done
  (cd "$dir" && "$bin" -P -Q WM.LOG </dev/null >/dev/null 2>"$work/err") || fail "the last archive run failed: $(cat "$work/err")"
  after=$(stored_units "$dir" "archive end")
  archive_agrees "$dir" "$after" "archive end"
  [ "$after" -eq "$written" ] || fail "archive trials: $written units written, the history holds $after"
  echo "$dir: $trials archive trials, $kills kills, history and archive agree"
  [ "$kills" -gt 5 ] || fail "too few runs were killed in the archive's writes ($kills)"
}

cd "$work"
run_trials "$work/disk/work" 1
# A file system that cannot remove a file's head (tmpfs): the head is kept
# and skipped, and cut to 0 when nothing follows; without an appender, as a
# line appended in the instant before such a cut is lost.
if [ -d /dev/shm ] && [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
  shm=$(mktemp -d /dev/shm/tallyscribe-crash.XXXXXX)
  trap 'cleanup; rm -rf "$shm"' EXIT
  run_trials "$shm/work" 0
fi
run_archive_trials "$work/disk/archive"
echo "save crash: ok"
