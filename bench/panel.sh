#!/usr/bin/env bash
# A 640x480 RealMedia file played in the player panel to its end (decoding,
# sound, conversion of every shown picture and painting) against
# `ffmpeg -re -i FILE -f null -` on the same file: the ratio of CPU times
# (user + system), and the pictures shown against the file's frame count.
# usage: bench/panel.sh [BUILD_DIR] [RUNS]
# BENCH_INPUT replaces the generated 20 s 640x480 25 fps RealVideo 2 + AC-3 file.
# BENCH_BASE names a folder holding an earlier build's rmconv-panelbench and
# librmconv-engine.so: it is run in turn with this build, so that both see the
# same load. BENCH_TOGETHER=1 starts each round's commands at the same time
# (each takes a few per cent of one core), so that they see the same load and
# clock speeds on a shared machine. BENCH_CPUS (a taskset list, e.g. 2-5)
# pins every command.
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

# One command's CPU seconds (user + system) appended to $work/TAG.cpu, its
# output (the pictures shown, for the bench driver) to $work/TAG.shown.
cpu() {
  local tag=$1; shift
  /usr/bin/time -f "%U %S" -o "$work/$tag.time" "${pin[@]}" "$@" >"$work/$tag.out" 2>"$work/$tag.err" || {
    cat "$work/$tag.err" >&2
    return 1
  }
  awk '{ printf "%.2f\n", $1 + $2 }' "$work/$tag.time" >>"$work/$tag.cpu"
  cat "$work/$tag.out" >>"$work/$tag.shown"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load() { cut -d' ' -f1 /proc/loadavg; }

# The commands of one round: each build's panel and player alone, and
# ffmpeg; one after another, or all at once with BENCH_TOGETHER.
round() {
  local name mode program libs pids=() pid
  run() {
    "$@" &
    pids+=($!)
    [ -n "${BENCH_TOGETHER:-}" ] || wait "$!"
  }
  for name in ${base:+base} ours; do
    program=$bench libs=${LD_LIBRARY_PATH:-}
    [ "$name" = ours ] || program=$base/rmconv-panelbench libs=$base
    for mode in panel engine; do
      local args=("$input")
      [ "$mode" = panel ] || args=(--engine "$input")
      LD_LIBRARY_PATH=$libs run cpu "$name.$mode" "$program" "${args[@]}"
    done
  done
  run cpu theirs ffmpeg -nostdin -loglevel error -re -i "$input" -f null -
  for pid in "${pids[@]}"; do wait "$pid"; done
}

loads=$(load)
for _ in $(seq "$runs"); do
  round
  loads="$loads $(load)"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
theirs=$(median <"$work/theirs.cpu")
echo "cores: $(nproc)${BENCH_CPUS:+ (pinned to $BENCH_CPUS)}, runs: $runs${BENCH_TOGETHER:+ (the commands of a round at once)}, input: $(basename "$input"), frames: $frames, load average: $loads"
echo "ffmpeg -re cpu s $theirs (runs: $(tr '\n' ' ' <"$work/theirs.cpu"))"
status=0
for name in ${base:+base} ours; do
  panel=$(median <"$work/$name.panel.cpu"); engine=$(median <"$work/$name.engine.cpu")
  echo "$name: cpu s panel $panel, player alone $engine;" \
    "panel / ffmpeg -re $(ratio "$panel" "$theirs"), player alone / ffmpeg -re $(ratio "$engine" "$theirs")"
  echo "  runs: panel $(tr '\n' ' ' <"$work/$name.panel.cpu")| player alone $(tr '\n' ' ' <"$work/$name.engine.cpu")"
  echo "  pictures (presented, painted, wall s) per run, panel then player alone:"
  cat "$work/$name.panel.shown" "$work/$name.engine.shown" | sed 's/^/  /'
  # Every frame presented (and painted by the panel), in about the file's duration.
  cat "$work/$name.panel.shown" "$work/$name.engine.shown" |
    awk -v frames="$frames" -v duration="$duration" '
    { late = NF >= 6 && ($6 > duration + 1 || $6 < duration - 0.5) }
    $2 != frames || ($4 != frames && $4 != 0) || late { bad = 1; print "  short or late: " $0 }
    END { exit bad }' || {
    echo "  $name: not every frame was shown at the file's rate"
    status=1
  }
done
exit $status
