#!/usr/bin/env bash
# scripts/convert-cluster over two local slots: every file of the tree is
# converted under its own name whatever it holds (blanks, quotes, a leading
# dash, shell syntax, Chinese), a bad file fails alone, and the outcomes of
# all jobs come back as one summary.
# usage: convert_cluster_test.sh SCRIPT CLI FIXTURE_DIR
set -euo pipefail
script=$1 cli=$2 fixture=$3/rv20_ac3_2s.rm
command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; cat err.txt; exit 1; }

names=("a b.rm" "q'uo\"te.rm" "-dash.RM" "sub/测试.rmvb" "d i r/\$(touch pwned).rm" "sub/x;y&z|w.rv" "sub/y.Ra")
for name in "${names[@]}"; do
  mkdir -p "src/$(dirname -- "$name")"
  cp "$fixture" "src/$name"
done
echo "not a video" >src/sub/bad.rm
echo "notes" >src/notes.txt

status=0
"$script" --sshlogin 2/: --cli "$cli" src out -- -loglevel error -vcodec mpeg4 -acodec mp2 2>err.txt || status=$?
[ "$status" -eq 1 ] || fail "exit $status, not 1"
for name in "${names[@]}"; do
  [ -s "out/${name%.*}.mp4" ] || fail "no output for $name"
done
[ ! -e out/notes.mp4 ] || fail "a file that is not RealMedia was converted"
[ -z "$(find . -name pwned)" ] || fail "a file name ran as a command"
grep -qx "8 files: 7 finished, 0 finished with warnings, 1 failed, 0 stopped, 0 without an outcome" err.txt ||
  fail "no summary"
grep -qF 'failed "'"$work"'/src/sub/bad.rm": "not a RealMedia file (Invalid data found' err.txt || fail "no failure line"
[ "$(grep -c '"state":"ended"' out/convert-cluster.jsonl)" -eq 8 ] || fail "not one outcome a file"
grep -qx "jobs per machine: this machine 8" err.txt || fail "no count of the jobs per machine"

# Everything converted: exit 0.
mkdir -p one
cp "$fixture" one/only.rm
"$script" --sshlogin 1/: --cli "$cli" one out1 -- -vcodec mpeg4 -acodec mp2 2>err.txt || fail "exit $?, not 0"
[ -s out1/only.mp4 ] || fail "no output for only.rm"
# Again: the finished output is done, no job runs, still exit 0.
"$script" --sshlogin 1/: --cli "$cli" one out1 -- -vcodec mpeg4 -acodec mp2 2>err.txt || fail "exit $?, not 0"
grep -qx "1 files: 0 finished, 0 finished with warnings, 0 failed, 0 stopped, 1 done before, 0 without an outcome" err.txt ||
  fail "the finished output is not done before"
# An output that was there before any run is the user's: -n keeps it and
# skips its job; -y converts everything again.
mkdir -p out2
echo "the user's own" >out2/only.mp4
"$script" --sshlogin 1/: --cli "$cli" one out2 -- -n -vcodec mpeg4 -acodec mp2 2>err.txt || fail "exit $?, not 0"
grep -qx "1 files: 0 finished, 0 finished with warnings, 0 failed, 0 stopped, 1 skipped, 0 without an outcome" err.txt ||
  fail "the skipped job is not in the summary"
[ "$(cat out2/only.mp4)" = "the user's own" ] || fail "a kept output was overwritten"
"$script" --sshlogin 1/: --cli "$cli" one out2 -- -n -vcodec mpeg4 -acodec mp2 2>err.txt || fail "exit $?, not 0"
[ "$(cat out2/only.mp4)" = "the user's own" ] || fail "a kept output was taken for a leftover"
"$script" --sshlogin 1/: --cli "$cli" one out1 -- -y -vcodec mpeg4 -acodec mp2 2>err.txt || fail "exit $?, not 0"
grep -qx "1 files: 1 finished, 0 finished with warnings, 0 failed, 0 stopped, 0 without an outcome" err.txt ||
  fail "-y did not convert again"
[ "$(grep -c '"outcome":"finished"' out1/convert-cluster.jsonl)" -eq 2 ] || fail "the events were not appended"
# A job cut off before it said anything, its output begun under its final
# name: taken for what it is, a leftover, and converted again despite -n.
cat >cut-off-cli <<'EOF2'
#!/bin/sh
for word; do output=$word; done
echo "half a file" >"$output"
kill -KILL $$
EOF2
chmod +x cut-off-cli
mkdir -p three
cp "$fixture" three/cut.rm
"$script" --sshlogin 1/: --cli "$work/cut-off-cli" three out3 -- -n 2>err.txt && fail "a cut-off job counted as converted"
grep -qx "without an outcome: $work/three/cut.rm" err.txt || fail "the cut-off job is not named"
"$script" --sshlogin 1/: --cli "$cli" three out3 -- -n -vcodec mpeg4 -acodec mp2 2>err.txt || fail "exit $?, not 0, after a cut-off job"
grep -qx "1 files: 1 finished, 0 finished with warnings, 0 failed, 0 stopped, 0 without an outcome" err.txt ||
  fail "the leftover of the cut-off job was kept"
[ "$(head -c 11 out3/cut.mp4)" != "half a file" ] || fail "the leftover is still there"
echo "ok"
