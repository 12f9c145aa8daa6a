#!/usr/bin/env bash
# Adding files to the conversion list (each opened by an inspector, its
# first picture decoded for the thumbnail) against what the ffmpeg tools take
# for the same work: ffprobe on each file plus one decoded picture each.
# Median of several runs, alternating.
# usage: bench/list.sh [BUILD_DIR] [FILES] [RUNS]
set -euo pipefail
source "$(dirname "$0")/source.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
count=${2:-100}
runs=${3:-3}
bench=$build/bin/rmconv-listbench
[ -x "$bench" ] || { echo "no $bench: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_source "$work/src.rm" 5
files=()
for i in $(seq "$count"); do
  cp "$work/src.rm" "$work/film$i.rm"
  files+=("$work/film$i.rm")
done

tools() {
  local start end
  start=$(date +%s.%N)
  for f in "${files[@]}"; do
    ffprobe -v error -show_format -show_streams "$f" >/dev/null
    ffmpeg -nostdin -v error -i "$f" -map 0:v:0 -frames:v 1 -f null - </dev/null
  done
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/list"; : >"$work/tools"
for _ in $(seq "$runs"); do
  "$bench" "${files[@]}" | cut -d' ' -f1 >>"$work/list"
  tools >>"$work/tools"
done
list_t=$(median <"$work/list"); tools_t=$(median <"$work/tools")
echo "cores: $(nproc), files: $count, runs: $runs"
echo "wall s    list $list_t  ffprobe + one picture $tools_t"
awk -v a="$list_t" -v b="$tools_t" 'BEGIN { printf "list / tools: %.2f\n", a / b }'
