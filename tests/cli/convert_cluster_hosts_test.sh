#!/usr/bin/env bash
# scripts/convert-cluster over this machine's slots, a second machine (an sshd
# of the test's own on a loopback port, with a key made for it) and a machine
# that is down: stopped half-way and run again, every file is converted once,
# nothing is lost, no leftover is taken for a result, and the summaries count
# right. Then the road for machines without a shared folder.
# usage: convert_cluster_hosts_test.sh SCRIPT CLI FIXTURE_DIR
set -euo pipefail
script=$1 cli=$2 fixture=$3/rv20_ac3_2s.rm
command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }
sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || { echo "sshd is not installed"; exit 77; }
work=$(mktemp -d)
daemon=""
cleanup() {
  [ -z "$daemon" ] || kill "$daemon" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
fail() { echo "FAIL: $*"; cat err.txt 2>/dev/null; exit 1; }

# The second machine: this one, reached over ssh on a port of its own.
ssh-keygen -q -t ed25519 -N '' -f key
ssh-keygen -q -t ed25519 -N '' -f host_key
cp key.pub authorized_keys
user=$(id -un)
[ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
port=""
for try in 1 2 3 4 5; do
  candidate=$((20000 + RANDOM % 20000))
  cat >sshd_config <<EOF
Port $candidate
ListenAddress 127.0.0.1
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $user
EOF
  "$sshd" -D -e -f sshd_config 2>sshd.log &
  daemon=$!
  cat >ssh_config <<EOF
Host box2 down
  HostName 127.0.0.1
  User $user
  IdentityFile $work/key
  IdentitiesOnly yes
  BatchMode yes
  StrictHostKeyChecking no
  UserKnownHostsFile $work/known_hosts
  LogLevel ERROR
  ConnectTimeout 5
Host box2
  Port $candidate
Host down
  Port 1
EOF
  for wait in $(seq 50); do
    if ssh -F ssh_config box2 true 2>/dev/null; then port=$candidate; break; fi
    kill -0 "$daemon" 2>/dev/null || break
    sleep 0.1
  done
  [ -z "$port" ] || break
  kill "$daemon" 2>/dev/null || true
  daemon=""
done
[ -n "$port" ] || { echo "sshd does not start here: $(tail -n 1 sshd.log)"; exit 77; }
export PARALLEL_SSH="ssh -F $work/ssh_config"

# Each job reads at the source's rate, so that the stop finds some running
# and some waiting.
cat >slow-cli <<EOF
#!/bin/sh
# rmconv-cli --progress json -i INPUT ...: the input read at its rate.
progress=\$1 format=\$2
shift 2
exec "$cli" "\$progress" "\$format" -re "\$@"
EOF
chmod +x slow-cli

names=("a.rm" "b.rm" "c d.rm" "same.rm" "same.rmvb" "sub/e.RM" "sub/f.rm" "sub/测试.rmvb" "sub/g.rm" "h.rm")
for name in "${names[@]}"; do
  mkdir -p "src/$(dirname -- "$name")"
  cp "$fixture" "src/$name"
done
outputs=("a.mp4" "b.mp4" "c d.mp4" "same.mp4" "same (2).mp4" "sub/e.mp4" "sub/f.mp4" "sub/测试.mp4" "sub/g.mp4" "h.mp4")
run=("$script" --sshlogin 1/:,1/box2,1/down --cli "$work/slow-cli" src out -- -vcodec mpeg4 -acodec mp2 -n)

# Stopped once three jobs have ended (SIGTERM: an asynchronous job of a
# script ignores Ctrl+C's SIGINT, and the script takes both alike).
"${run[@]}" 2>err.txt &
runner=$!
for wait in $(seq 600); do
  ended=$(cat out/convert-cluster.jsonl 2>/dev/null | grep -c '"state":"ended"' || true)
  [ "$ended" -lt 3 ] || break
  sleep 0.05
done
kill -TERM "$runner"
status=0
wait "$runner" || status=$?
[ "$status" -eq 1 ] || fail "exit $status after the stop, not 1"
summary=$(grep '^10 files: ' err.txt) || fail "no summary after the stop"
# Each file once: finished, stopped while it ran, or never started.
counts=$(sed -nE 's/^10 files: ([0-9]+) finished, 0 finished with warnings, 0 failed, ([0-9]+) stopped, ([0-9]+) not started, 0 without an outcome$/\1 \2 \3/p' <<<"$summary")
read -r done_first stopped_first waiting_first <<<"$counts" || fail "the summary after the stop: $summary"
[ $((done_first + stopped_first + waiting_first)) -eq 10 ] || fail "the counts after the stop: $summary"
[ "$stopped_first" -ge 1 ] && [ "$waiting_first" -ge 1 ] || fail "the stop found no job running or none waiting: $summary"

# Again: only what was not finished runs, and the leftovers of the stopped
# jobs are converted again rather than kept by -n.
"${run[@]}" 2>err.txt || fail "exit $?, not 0, when run again"
grep -qx "10 files: $((10 - done_first)) finished, 0 finished with warnings, 0 failed, 0 stopped, $done_first done before, 0 without an outcome" err.txt ||
  fail "the summary of the second run"
for k in "${!outputs[@]}"; do
  output=out/${outputs[$k]}
  [ -s "$output" ] || fail "no output for ${names[$k]}"
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$output")
  awk -v d="$duration" 'BEGIN { exit !(d > 1.9 && d < 2.1) }' || fail "$output lasts $duration s, not 2"
  finished=$(jq -r -R --arg o "$work/$output" 'fromjson? | select(.state == "ended" and .outcome == "finished" and .output == $o) | .output' \
    out/convert-cluster.jsonl | wc -l)
  [ "$finished" -eq 1 ] || fail "$output finished $finished times"
done
[ "$(find out -name '*.mp4' | wc -l)" -eq 10 ] || fail "outputs that are no job's: $(find out -name '*.mp4')"
hosts=$(jq -r -R 'fromjson? | select(.state == "ended") | .host' out/convert-cluster.jsonl | sort -u | tr '\n' ' ')
[ "$hosts" = ": box2 " ] || fail "the jobs ran on '$hosts', not on both machines"
[ -s out/convert-cluster.joblog ] || fail "no job log"

# Without a shared folder: the inputs go to the machine and the outputs come
# back, and nothing of them stays there.
mkdir -p two/sub
cp "$fixture" "two/x y.rm"
cp "$fixture" "two/sub/q'u \"o.rm"
"$script" --transfer --sshlogin 1/box2 --cli "$cli" two back -- -vcodec mpeg4 -acodec mp2 2>err.txt || fail "exit $?, not 0, with --transfer"
grep -qx "2 files: 2 finished, 0 finished with warnings, 0 failed, 0 stopped, 0 without an outcome" err.txt ||
  fail "the summary with --transfer"
grep -qx "jobs per machine: box2 2" err.txt || fail "the transferred jobs did not run on box2"
for output in "back/x y.mp4" "back/sub/q'u \"o.mp4"; do
  cmp -s "$output" "out/a.mp4" || fail "$output did not come back whole"
done
[ -z "$(find ~/.parallel/tmp -name 'x y*' 2>/dev/null)" ] || fail "the files stayed on the machine"
echo "ok"
