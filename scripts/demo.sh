#!/usr/bin/env bash
# Shows Tallyscribe at work on the bundled sample log, in a scratch directory:
#   bash scripts/demo.sh
# Builds build/p_zrt when needed, creates fresh history files in
# scratch/demo/, copies sample/WM.LOG there and runs
#   p_zrt -P -S -E -F WM.LOG
# In a terminal the status screen is shown full-screen (press a key at the
# summary); otherwise the screen is printed as text snapshots. The figures
# the run must show are listed in sample/README.md. The same run writes the
# web page echo-page.html, whose path it prints last.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# P_ZRT names a program to show instead of building one; DEMO_DIR another
# scratch directory (both for the tests).
if [ -n "${P_ZRT:-}" ]; then
  p_zrt=$(realpath "$P_ZRT")
else
  # Build (incrementally when a build directory is already there).
  build_log=$(mktemp)
  trap 'rm -f "$build_log"' EXIT
  if [ ! -f build/CMakeCache.txt ]; then
    echo "== building build/p_zrt"
    bash scripts/install-deps.sh
    cmake -S . -B build -G Ninja >"$build_log" 2>&1 || { cat "$build_log" >&2; exit 1; }
  fi
  cmake --build build --target p_zrt >"$build_log" 2>&1 || { cat "$build_log" >&2; exit 1; }
  p_zrt=$root/build/p_zrt
fi

scratch=${DEMO_DIR:-$root/scratch/demo}
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

# Without a terminal nobody can press a key: the run reads no input.
[ -t 0 ] || exec </dev/null

echo "== creating fresh history files in $scratch"
if ! printf 'AGREE\n' | "$p_zrt" -R >reset-screen.txt; then
  echo "demo: p_zrt -R failed; its screen:" >&2
  cat reset-screen.txt >&2
  exit 1
fi
rm -f reset-screen.txt
ls -l WMLOGHIS.DAT WMUPLHIS.DAT WMDNLHIS.DAT WMAKAHIS.DAT ||
  { echo "demo: p_zrt -R did not create the four history files" >&2; exit 1; }

cp "$root/sample/WM.LOG" WM.LOG
echo
echo "== p_zrt -P -S -E -F --html=echo-page.html WM.LOG   ($(wc -l <WM.LOG) lines of log)"
if [ -t 1 ]; then
  echo "   (full screen; press a key at the summary)"
  sleep 2
fi
status=0
"$p_zrt" -P -S -E -F --html=echo-page.html WM.LOG || status=$?

echo
echo "== exit status $status; files in $scratch:"
ls -l
if [ -f ZRTERROR.LST ]; then
  echo
  echo "== ZRTERROR.LST"
  tr -d '\r' <ZRTERROR.LST
fi
echo "== WM.LOG now holds $(wc -c <WM.LOG) bytes (a storing run removes what it counted)"
if [ -f echo-page.html ]; then
  echo "== the web page of the history (open it in a browser):"
  echo "$scratch/echo-page.html"
fi
exit "$status"
