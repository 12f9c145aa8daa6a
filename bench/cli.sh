#!/usr/bin/env bash
# What the command line's own output costs: one batch of 8 inputs through the
# rmconv-cli of two builds (BEFORE and AFTER a change), alternately, and
# through AFTER with JSON progress and per-task logs on. Median wall and CPU
# (user + system) seconds of RUNS runs each; the ratios to BEFORE.
# usage: bench/cli.sh BEFORE_BUILD AFTER_BUILD [RUNS]
# BENCH_ARGS replaces the conversion options (default: libx264 + aac into MP4).
set -euo pipefail
source "$(dirname "$0")/source.sh"
before=${1:?usage: bench/cli.sh BEFORE_BUILD AFTER_BUILD [RUNS]}/bin/rmconv-cli
after=${2:?usage: bench/cli.sh BEFORE_BUILD AFTER_BUILD [RUNS]}/bin/rmconv-cli
runs=${3:-5}
for tool in "$before" "$after"; do
  [ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
read -r -a conv <<< "${BENCH_ARGS:--vcodec libx264 -acodec aac}"
make_source "$work/src.rm" 20
tasks=(-y) # each run writes over the outputs of the run before
for k in 1 2 3 4 5 6 7 8; do
  [ $k -gt 1 ] && tasks+=(--next)
  tasks+=(-i "$work/src.rm" "${conv[@]}" "$work/out$k.mp4")
done

# Wall and CPU seconds of one batch, as "wall cpu".
measure() { # program [options before the tasks]...
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" --interval 100 "${tasks[@]}" >/dev/null 2>"$work/err" || {
    tail -5 "$work/err" >&2
    exit 1
  }
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

load=$(cut -d' ' -f1-3 /proc/loadavg)
: >"$work/a"; : >"$work/b"; : >"$work/c"
for _ in $(seq "$runs"); do
  measure "$before" >>"$work/a"
  measure "$after" >>"$work/b"
  measure "$after" --progress "json:$work/events.jsonl" --log-dir "$work/logs" >>"$work/c"
done
col() { cut -d' ' -f"$1" "$work/$2" | median; }
echo "cores: $(nproc), runs: $runs, 8 tasks at once: ${conv[*]}; load average: $load at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo "wall s   before $(col 1 a)  after $(col 1 b)  after + json + logs $(col 1 c)"
echo "cpu s    before $(col 2 a)  after $(col 2 b)  after + json + logs $(col 2 c)"
echo "after / before: wall $(ratio "$(col 1 b)" "$(col 1 a)"), cpu $(ratio "$(col 2 b)" "$(col 2 a)");" \
  "with json + logs: wall $(ratio "$(col 1 c)" "$(col 1 a)"), cpu $(ratio "$(col 2 c)" "$(col 2 a)")"
