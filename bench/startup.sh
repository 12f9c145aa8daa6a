#!/usr/bin/env bash
# Start-up of the desktop program with the shipped catalog: from launch to
# the main window shown, on an X server. The program is run with
# RMCONV_QUIT_WHEN_SHOWN, which ends it as soon as its window is up; the
# splash's fixed 1 s pause and 1 s fade are taken off the wall time (the
# program's exit stays in it). Median of several runs.
# usage: bench/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-9}
program=$build/bin/rmconv
[ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
splash=2.0 # pause + fade, seconds

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The runs, inside one X server.
cat >"$work/measure" <<SCRIPT
for _ in \$(seq $runs); do
  start=\$(date +%s.%N)
  HOME=$work QT_QPA_PLATFORM=xcb RMCONV_QUIT_WHEN_SHOWN=1 "$program" >/dev/null 2>&1
  end=\$(date +%s.%N)
  awk -v a="\$start" -v b="\$end" -v s="$splash" 'BEGIN { printf "%.3f\\n", b - a - s }'
done
SCRIPT
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

times=$(xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/measure")
echo "runs: $(echo $times)"
echo "start-up s (median of $runs): $(echo "$times" | median)"
