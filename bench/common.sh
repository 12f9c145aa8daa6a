# Sourced by the batch benchmarks: the build to measure, a scratch folder
# removed at exit, the conversion options (BENCH_ARGS, default libx264 + aac
# into MP4) as conv, and the same options in the ffmpeg command's spelling as
# ffargs. Sets root, build, append, cli, work.
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
append=${2:-}
cli=$build/bin/rmconv-cli
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
read -r -a conv <<< "${BENCH_ARGS:--vcodec libx264 -acodec aac}"
ffargs=()
for ((i = 0; i < ${#conv[@]}; i++)); do # the engine's option names are ffmpeg's older spellings
  case ${conv[$i]} in
    -vcodec) ffargs+=(-c:v "${conv[$((i + 1))]}"); i=$((i + 1)) ;;
    -acodec) ffargs+=(-c:a "${conv[$((i + 1))]}"); i=$((i + 1)) ;;
    *) ffargs+=("${conv[$i]}") ;;
  esac
done
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
