#!/usr/bin/env bash
# A catalog profile against the same options given directly: one file
# through "rmconv-cli --profile P101" and through "rmconv-cli" with the
# options the option builder makes of that profile, alternately, median of
# several runs. The two outputs must be the same bytes, so the runs did the
# same work and the ratio is what the profile road costs on top (catalog,
# inspector, builder, the hooks a row asks for).
# usage: bench/profile.sh [BUILD_DIR] [RUNS]
# BENCH_INPUT replaces the generated 20 s 640x480 RealVideo 2 + AC-3 input.
set -euo pipefail
source "$(dirname "$0")/source.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-7}
cli=$build/bin/rmconv-cli
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input=${BENCH_INPUT:-$work/src.rm}
if [ -z "${BENCH_INPUT:-}" ]; then
  make_source "$input" 20
fi
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$input")
# P101 (MP4, H.264/AAC) as the builder makes it: the source's size, x264's
# preset at 30 frames, 768K video, AAC 128K 44.1 kHz stereo at full volume.
direct=(-vcodec libx264 -vpre libx264-default -r 30 -s "$size" -b 768000
        -acodec aac -ab 128000 -ar 44100 -ac 2 -vol 256)

measure() { # measure OUT_LIST command...: appends "wall cpu" seconds
  local list=$1; shift
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  awk '{ print $1, $2 + $3 }' "$work/time" >>"$list"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/profile"; : >"$work/direct"
for i in $(seq "$runs"); do
  mkdir "$work/p$i"
  # Each goes first every other time, so that neither gains from the order.
  if [ $((i % 2)) -eq 1 ]; then
    measure "$work/profile" "$cli" --profile P101 -o "$work/p$i" "$input"
    measure "$work/direct" "$cli" -i "$input" "${direct[@]}" "$work/d$i.mp4"
  else
    measure "$work/direct" "$cli" -i "$input" "${direct[@]}" "$work/d$i.mp4"
    measure "$work/profile" "$cli" --profile P101 -o "$work/p$i" "$input"
  fi
  cmp -s "$work"/p"$i"/*.mp4 "$work/d$i.mp4" || { echo "the two outputs differ: not the same options" >&2; exit 1; }
  rm -rf "$work/p$i" "$work/d$i.mp4"
done
col() { cut -d' ' -f"$1" "$2" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
pw=$(col 1 "$work/profile"); dw=$(col 1 "$work/direct")
pc=$(col 2 "$work/profile"); dc=$(col 2 "$work/direct")
echo "cores: $(nproc), runs: $runs, load: $(cut -d' ' -f1 /proc/loadavg), input: $(basename "$input") ($size)"
echo "wall s   --profile P101 $pw  direct $dw"
echo "CPU s    --profile P101 $pc  direct $dc"
echo "--profile / direct: wall $(ratio "$pw" "$dw"), CPU $(ratio "$pc" "$dc")"
