#!/usr/bin/env bash
# A batch's peak memory against the ffmpeg command's: for each -j J and each
# number of tasks N, the peak resident memory of `rmconv-cli -j J` over N
# inputs against the sum of the peaks of J ffmpeg processes run at once on J
# of the inputs (what J slots of ffmpeg hold at a time), and the batch's wall
# time against ffmpeg's over the N inputs, J at a time.
# usage: bench/batch_memory.sh [BUILD_DIR] [--append]   (--append adds the rows to bench/README.md)
# BENCH_J="1 4 8 16" and BENCH_TASKS="4 16" choose the runs;
# BENCH_ARGS replaces the conversion options (default: libx264 + aac into MP4).
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/source.sh"
read -r -a js <<< "${BENCH_J:-1 4 8 16}"
read -r -a counts <<< "${BENCH_TASKS:-4 16}"

# 5 s of 640x480 RealVideo 2 with AC-3, as many copies as the largest batch.
make_source "$work/src.rm" 5
max=1
for n in "${counts[@]}" "${js[@]}"; do [ "$n" -gt "$max" ] && max=$n; done
for i in $(seq 1 "$max"); do cp "$work/src.rm" "$work/in$i.rm"; done

# Peak kB of J ffmpeg processes at once, summed; wall seconds of N inputs J at a time.
ffmpeg_slots() { # J N
  local j=$1 n=$2 k peak=0 t0 t1 pids
  t0=$(now)
  for ((k = 1; k <= n; k += j)); do
    pids=()
    for ((i = k; i < k + j && i <= n; i++)); do
      /usr/bin/time -f %M -o "$work/ff$i.kb" \
        ffmpeg -nostdin -loglevel error -y -i "$work/in$i.rm" "${ffargs[@]}" "$work/ff$i.mp4" & pids+=($!)
    done
    wait "${pids[@]}"
    local sum=0
    for ((i = k; i < k + j && i <= n; i++)); do sum=$((sum + $(cat "$work/ff$i.kb"))); done
    [ $sum -gt $peak ] && peak=$sum
  done
  t1=$(now)
  echo "$peak $(seconds "$t0" "$t1")"
}

batch() { # J N -> peak kB, wall s
  local args=(--batch -y -j "$1") t0 t1
  for ((i = 1; i <= $2; i++)); do
    [ $i -gt 1 ] && args+=(--next)
    args+=(-i "$work/in$i.rm" "${conv[@]}" "$work/b$i.mp4")
  done
  t0=$(now)
  /usr/bin/time -f %M -o "$work/batch.kb" "$cli" "${args[@]}" > "$work/batch.out" 2>&1 ||
    { tail -5 "$work/batch.out" >&2; exit 1; }
  t1=$(now)
  echo "$(cat "$work/batch.kb") $(seconds "$t0" "$t1")"
}

header="| date | cores | -j | tasks | options | ffmpeg ×J peak MB | batch peak MB | memory ratio | ffmpeg J at a time s | batch s | time ratio |"
echo "$header"
rows=()
for j in "${js[@]}"; do
  for n in "${counts[@]}"; do
    [ "$n" -lt "$j" ] && continue
    read -r ffkb ffs < <(ffmpeg_slots "$j" "$n")
    read -r bkb bs < <(batch "$j" "$n")
    row="| $(date -u +%Y-%m-%d) | $(nproc) | $j | $n | ${conv[*]} | $((ffkb / 1024)) | $((bkb / 1024)) | $(ratio "$bkb" "$ffkb") | $ffs | $bs | $(ratio "$bs" "$ffs") |"
    echo "$row"
    rows+=("$row")
  done
done

if [ "$append" = "--append" ]; then
  readme=$root/bench/README.md
  if ! grep -q '^## Batch memory' "$readme" 2>/dev/null; then
    cat >> "$readme" <<EOF

## Batch memory (bench/batch_memory.sh)

Peak resident memory of \`rmconv-cli --batch -j J\` over N inputs (5 s of 640x480 RealVideo 2
with AC-3 each) against the sum of the peaks of J \`ffmpeg\` processes at once, and the batch's
wall time against \`ffmpeg\` over the same N inputs, J at a time. Goal: the memory ratio ≤ 1.05
at every J whatever N, with the time ratio unchanged.

$header
|---|---|---|---|---|---|---|---|---|---|---|
EOF
  fi
  for row in "${rows[@]}"; do
    awk -v row="$row" '
      /^## / { in_table = ($0 ~ /^## Batch memory/) }
      { lines[NR] = $0; if (in_table && /^\|/) last = NR }
      END { for (i = 1; i <= NR; i++) { print lines[i]; if (i == last) print row } }
    ' "$readme" > "$readme.new" && mv "$readme.new" "$readme"
  done
fi
