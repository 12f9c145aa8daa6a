#!/usr/bin/env bash
# A 640x480 RealMedia file played in the player panel to its end (decoding,
# sound, conversion of every shown picture and painting) against
# `ffmpeg -re -i FILE -f null -` on the same file: the ratio of CPU times
# (user + system), and the pictures shown against the file's frame count.
# usage: bench/panel.sh [BUILD_DIR] [RUNS]
# BENCH_INPUT replaces the generated 20 s 640x480 25 fps RealVideo 2 + AC-3 file.
# BENCH_BASE names a folder holding an earlier build's rmconv-panelbench and
# librmconv-engine.so: it is run in turn with this build, so that both see the
# same load. BENCH_CPUS (a taskset list, e.g. 2-5) pins every command.
# The panel draws offscreen unless QT_QPA_PLATFORM says otherwise; the sound
# goes to SDL's dummy driver unless SDL_AUDIODRIVER says otherwise.
# Exits 1 when a run did not show every frame at the file's rate.
set -euo pipefail
source "$(dirname "$0")/source.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
bench=$build/bin/rmconv-panelbench
[ -x "$bench" ] || { echo "no $bench: build first" >&2; exit 1; }
base=${BENCH_BASE:-}
[ -z "$base" ] || [ -x "$base/rmconv-panelbench" ] || { echo "no $base/rmconv-panelbench" >&2; exit 1; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
pin=()
[ -z "${BENCH_CPUS:-}" ] || pin=(taskset -c "$BENCH_CPUS")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input=${BENCH_INPUT:-$work/src.rm}
if [ -z "${BENCH_INPUT:-}" ]; then
  make_source "$input" 20
fi
frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames \
  -of csv=p=0 "$input")
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$input")

# CPU seconds (user + system) of one command, appended to the file named
# first; its output goes to $work/out.
cpu() {
  local into=$1; shift
  /usr/bin/time -f "%U %S" -o "$work/time" "${pin[@]}" "$@" >"$work/out" 2>"$work/err" || {
    cat "$work/err" >&2
    exit 1
  }
  awk '{ printf "%.2f\n", $1 + $2 }' "$work/time" >>"$work/$into"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load() { cut -d' ' -f1 /proc/loadavg; }

# One build's panel and player alone; the pictures of each run go to NAME.shown.
play() {
  local name=$1 program=$2
  cpu "$name.panel" "$program" "$input"
  cat "$work/out" >>"$work/$name.shown"
  cpu "$name.engine" "$program" --engine "$input"
  cat "$work/out" >>"$work/$name.shown"
}

loads=$(load)
for _ in $(seq "$runs"); do
  [ -z "$base" ] || LD_LIBRARY_PATH=$base play base "$base/rmconv-panelbench"
  play ours "$bench"
  cpu theirs ffmpeg -nostdin -loglevel error -re -i "$input" -f null -
  loads="$loads $(load)"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
theirs=$(median <"$work/theirs")
echo "cores: $(nproc)${BENCH_CPUS:+ (pinned to $BENCH_CPUS)}, runs: $runs, input: $(basename "$input"), frames: $frames, load average: $loads"
echo "ffmpeg -re cpu s $theirs"
status=0
for name in ${base:+base} ours; do
  panel=$(median <"$work/$name.panel"); engine=$(median <"$work/$name.engine")
  echo "$name: cpu s panel $panel, player alone $engine;" \
    "panel / ffmpeg -re $(ratio "$panel" "$theirs"), player alone / ffmpeg -re $(ratio "$engine" "$theirs")"
  echo "  pictures (presented, painted, wall s) per run, panel and player alone in turn:"
  sed 's/^/  /' "$work/$name.shown"
  # Every frame presented (and painted by the panel), in about the file's duration.
  awk -v frames="$frames" -v duration="$duration" '
    { late = NF >= 6 && ($6 > duration + 1 || $6 < duration - 0.5) }
    $2 != frames || ($4 != frames && $4 != 0) || late { bad = 1 }
    END { exit bad }' "$work/$name.shown" || {
    echo "  $name: not every frame was shown at the file's rate"
    status=1
  }
done
exit $status
