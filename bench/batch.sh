#!/usr/bin/env bash
# Batch conversion against the ffmpeg command, measured side by side:
#   (a) rmconv-cli --batch -j 8 over 8 inputs, against ffmpeg run on them one
#       after another and against 8 ffmpeg processes at once;
#   (b) the same batch with progress reports every 100 ms against one with
#       progress effectively off, so that the cost of the progress plumbing shows.
# usage: bench/batch.sh [BUILD_DIR] [--append]   (--append adds the figures to bench/README.md)
# BENCH_INPUTS="a.rm b.rm ..." replaces the 8 generated inputs;
# BENCH_ARGS replaces the conversion options (default: libx264 + aac into MP4).
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/source.sh"
ext=${BENCH_EXT:-mp4}

if [ -n "${BENCH_INPUTS:-}" ]; then
  read -r -a inputs <<< "$BENCH_INPUTS"
else
  # 8 inputs of 20 s, 640x480 RealVideo 2 with AC-3, made here.
  make_source "$work/src.rm" 20
  inputs=()
  for i in 1 2 3 4 5 6 7 8; do cp "$work/src.rm" "$work/in$i.rm"; inputs+=("$work/in$i.rm"); done
fi

run_ffmpeg() { # input output
  ffmpeg -nostdin -loglevel error -y -i "$1" "${ffargs[@]}" "$2"
}

t0=$(now)
k=0
for f in "${inputs[@]}"; do k=$((k + 1)); run_ffmpeg "$f" "$work/seq$k.$ext"; done
t1=$(now)
k=0
pids=()
for f in "${inputs[@]}"; do k=$((k + 1)); run_ffmpeg "$f" "$work/par$k.$ext" & pids+=($!); done
wait "${pids[@]}"
t2=$(now)

batch() { # interval-ms prefix
  local args=(--batch -j "${#inputs[@]}" --interval "$1") k=0
  for f in "${inputs[@]}"; do
    k=$((k + 1))
    [ $k -gt 1 ] && args+=(--next)
    args+=(-i "$f" "${conv[@]}" "$work/$2$k.$ext")
  done
  "$cli" "${args[@]}" > "$work/$2.out" 2> "$work/$2.err" || { cat "$work/$2.out" >&2; exit 1; }
}
t3=$(now); batch 100 batch; t4=$(now)
batch 100000000 quiet; t5=$(now)

seq_s=$(seconds "$t0" "$t1"); par_s=$(seconds "$t1" "$t2")
batch_s=$(seconds "$t3" "$t4"); quiet_s=$(seconds "$t4" "$t5")
report=$(cat <<EOF
| $(date -u +%Y-%m-%d) | $(nproc) | ${#inputs[@]} | ${conv[*]} | $seq_s | $par_s | $batch_s | $quiet_s | $(ratio "$batch_s" "$seq_s") | $(ratio "$batch_s" "$par_s") | $(ratio "$batch_s" "$quiet_s") |
EOF
)
echo "| date | cores | inputs | options | ffmpeg one by one s | ffmpeg ×N at once s | batch s | batch, no progress s | batch ÷ one by one | batch ÷ at once | progress 100 ms ÷ off |"
echo "$report"
if [ "$append" = "--append" ]; then
  readme=$root/bench/README.md
  if ! grep -q '^## Batch' "$readme" 2>/dev/null; then
    cat >> "$readme" <<'EOF'

## Batch (bench/batch.sh)

`rmconv-cli --batch -j N` over N inputs against the `ffmpeg` command on the same inputs, one after
another and all at once; and the batch with a 100 ms progress interval against progress
effectively off. Goals: batch ≤ 0.7 × one by one, ≤ 1.0 × at once; the progress ratio ≈ 1.

| date | cores | inputs | options | ffmpeg one by one s | ffmpeg ×N at once s | batch s | batch, no progress s | batch ÷ one by one | batch ÷ at once | progress 100 ms ÷ off |
|---|---|---|---|---|---|---|---|---|---|---|
EOF
  fi
  # The row goes under the last one of the batch table, wherever that stands.
  awk -v row="$report" '
    /^## / { in_batch = ($0 ~ /^## Batch/) }
    { lines[NR] = $0; if (in_batch && /^\| /) last = NR }
    END { for (i = 1; i <= NR; i++) { print lines[i]; if (i == last) print row } }
  ' "$readme" > "$readme.new" && mv "$readme.new" "$readme"
fi
