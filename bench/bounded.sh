#!/usr/bin/env bash
# Thirty conversions on a small machine: rmconv-cli -o DIR over 30 inputs,
# held to 2 cores (taskset) and 4 GB of address space (ulimit -v), with the
# default number of encoders (as many as the cores the process may use):
# its exit code, how many outputs play, its wall time and its peak resident
# memory. BENCH_JOBS=30 runs the same with every task at once instead.
# usage: bench/bounded.sh [BUILD_DIR] [--append]   (--append adds the rows to bench/README.md)
# BENCH_ARGS replaces the conversion options (default: libx264 + aac into MP4).
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/source.sh"
tasks=30 cores=0,1 limit_kb=$((4 * 1024 * 1024))

# 5 s of 640x480 RealVideo 2 with AC-3, thirty copies.
make_source "$work/src.rm" 5
mkdir "$work/in"
for i in $(seq 1 $tasks); do cp "$work/src.rm" "$work/in/in$i.rm"; done

run() { # LABEL [-j N] -> a table row
  local label=$1 out=$work/out-$RANDOM t0 t1 code=0 playing=0
  shift
  t0=$(now)
  taskset -c "$cores" bash -c 'ulimit -v "$0"; exec "$@"' "$limit_kb" \
    /usr/bin/time -f %M -o "$work/peak.kb" "$cli" "$@" -o "$out" "$work/in" "${conv[@]}" \
    > "$work/run.out" 2>&1 || code=$?
  t1=$(now)
  for f in "$out"/*.mp4; do
    [ -f "$f" ] && ffprobe -v error -show_entries format=duration -of csv=p=0 "$f" > /dev/null 2>&1 &&
      playing=$((playing + 1))
  done
  echo "| $(date -u +%Y-%m-%d) | $cores | 4 GB | $tasks | $label | ${conv[*]} | $code | $playing | $(seconds "$t0" "$t1") | $(( $(cat "$work/peak.kb" 2>/dev/null || echo 0) / 1024 )) |"
}

header="| date | cores (taskset) | ulimit -v | tasks | encoders | options | exit | outputs that play | wall s | peak MB |"
echo "$header"
if [ -n "${BENCH_JOBS:-}" ]; then
  rows=("$(run "-j $BENCH_JOBS" -j "$BENCH_JOBS")")
else
  rows=("$(run "default (2)")")
fi
printf '%s\n' "${rows[@]}"

if [ "$append" = "--append" ]; then
  readme=$root/bench/README.md
  if ! grep -q '^## Thirty conversions on two cores' "$readme" 2>/dev/null; then
    cat >> "$readme" <<EOF

## Thirty conversions on two cores (bench/bounded.sh)

\`rmconv-cli -o DIR\` over 30 inputs (5 s of 640x480 RealVideo 2 with AC-3 each) held to 2 cores
(\`taskset -c 0,1\`) and 4 GB of address space (\`ulimit -v\`), with the default number of
encoders (the cores the process may use). Goal: it exits 0 with 30 outputs that play.

$header
|---|---|---|---|---|---|---|---|---|---|
EOF
  fi
  for row in "${rows[@]}"; do
    awk -v row="$row" '
      /^## / { in_table = ($0 ~ /^## Thirty conversions on two cores/) }
      { lines[NR] = $0; if (in_table && /^\|/) last = NR }
      END { for (i = 1; i <= NR; i++) { print lines[i]; if (i == last) print row } }
    ' "$readme" > "$readme.new" && mv "$readme.new" "$readme"
  done
fi
