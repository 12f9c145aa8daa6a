#!/usr/bin/env bash
# A 640x480 RealMedia file played in the player panel to its end (decoding,
# sound, conversion of every shown picture and painting) against
# `ffmpeg -re -i FILE -f null -` on the same file: the ratio of CPU times
# (user + system), and the pictures shown against the file's frame count.
# usage: bench/panel.sh [BUILD_DIR] [RUNS]
# BENCH_INPUT replaces the generated 20 s 640x480 25 fps RealVideo 2 + AC-3 file.
# The panel draws offscreen unless QT_QPA_PLATFORM says otherwise; the sound
# goes to SDL's dummy driver unless SDL_AUDIODRIVER says otherwise.
set -euo pipefail
source "$(dirname "$0")/source.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
bench=$build/bin/rmconv-panelbench
[ -x "$bench" ] || { echo "no $bench: build first" >&2; exit 1; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input=${BENCH_INPUT:-$work/src.rm}
if [ -z "${BENCH_INPUT:-}" ]; then
  make_source "$input" 20
fi
frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames \
  -of csv=p=0 "$input")

# CPU seconds (user + system) of one command; its output goes to $work/out.
cpu() {
  /usr/bin/time -f "%U %S" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
    cat "$work/err" >&2
    exit 1
  }
  awk '{ printf "%.2f", $1 + $2 }' "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/ours"; : >"$work/engine"; : >"$work/theirs"; : >"$work/shown"
for _ in $(seq "$runs"); do
  cpu "$bench" "$input" >>"$work/ours"; echo >>"$work/ours"
  cat "$work/out" >>"$work/shown"
  cpu "$bench" --engine "$input" >>"$work/engine"; echo >>"$work/engine"
  cpu ffmpeg -nostdin -loglevel error -re -i "$input" -f null - >>"$work/theirs"; echo >>"$work/theirs"
done
ours=$(median <"$work/ours"); engine=$(median <"$work/engine"); theirs=$(median <"$work/theirs")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "cores: $(nproc), runs: $runs, input: $(basename "$input"), frames: $frames"
echo "cpu s    panel $ours  player alone $engine  ffmpeg -re $theirs"
echo "panel / ffmpeg -re $(ratio "$ours" "$theirs"), player alone / ffmpeg -re $(ratio "$engine" "$theirs")"
echo "pictures (presented, painted, wall s) per run:"
cat "$work/shown"
