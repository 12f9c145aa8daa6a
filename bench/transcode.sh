#!/usr/bin/env bash
# One file through rmconv-cli and through the ffmpeg command, alternately,
# with the same options (x264 + aac into MP4), median of several runs: the
# ratio of wall times and of peak memory. Then the same conversion with a
# watermark-style output hook (bench/hookbench.cpp) against the run without.
# (No "-vpre": the ffmpeg command has no preset files here; both run the
# encoder's defaults.)
# usage: bench/transcode.sh [BUILD_DIR] [RUNS]
# BENCH_INPUT replaces the generated 20 s 640x480 RealVideo 2 + AC-3 input;
# BENCH_ARGS replaces the conversion options (names both programs take) and
# BENCH_EXT the output's extension.
set -euo pipefail
source "$(dirname "$0")/source.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
cli=$build/bin/rmconv-cli
hook=$build/bin/rmconv-hookbench
for tool in "$cli" "$hook"; do
  [ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input=${BENCH_INPUT:-$work/src.rm}
if [ -z "${BENCH_INPUT:-}" ]; then
  make_source "$input" 20
fi
read -r -a opts <<< "${BENCH_ARGS:--vcodec libx264 -b 800000 -acodec aac -ar 44100 -ac 2 -ab 128000}"
ext=${BENCH_EXT:-mp4}

# Wall seconds and peak resident kilobytes of one command, as "s kb".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    cat "$work/err" >&2
    exit 1
  }
  cat "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

: >"$work/ours"; : >"$work/theirs"; : >"$work/hooked"
for _ in $(seq "$runs"); do
  measure "$cli" -y -i "$input" "${opts[@]}" "$work/ours.$ext" >>"$work/ours"
  measure ffmpeg -nostdin -loglevel error -y -i "$input" "${opts[@]}" "$work/theirs.$ext" >>"$work/theirs"
  measure "$hook" -i "$input" "${opts[@]}" "$work/hooked.$ext" >>"$work/hooked"
done
col() { cut -d' ' -f"$1" "$2" | median; }
ours_t=$(col 1 "$work/ours"); theirs_t=$(col 1 "$work/theirs"); hook_t=$(col 1 "$work/hooked")
ours_m=$(col 2 "$work/ours"); theirs_m=$(col 2 "$work/theirs"); hook_m=$(col 2 "$work/hooked")
echo "cores: $(nproc), runs: $runs, input: $(basename "$input"), options: ${opts[*]}"
echo "wall s    rmconv $ours_t  ffmpeg $theirs_t  hook $hook_t"
echo "peak kB   rmconv $ours_m  ffmpeg $theirs_m  hook $hook_m"
echo "rmconv / ffmpeg: time $(ratio "$ours_t" "$theirs_t"), memory $(ratio "$ours_m" "$theirs_m")"
echo "hook / no hook:  time $(ratio "$hook_t" "$ours_t"), memory $(ratio "$hook_m" "$ours_m")"
