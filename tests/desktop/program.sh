#!/usr/bin/env bash
# usage: program.sh CASE PROGRAM FIXTURES [SCREENSHOT]
# Runs the desktop program itself (on the X server xvfb-run gives it) with
# --self-test, which prints the window's title, menus and rows, and checks
# what it printed.
set -euo pipefail
case_name=$1 program=$2 fixtures=$3 shot=${4:-}
fail() { echo "FAIL: $*" >&2; exit 1; }

# The user's own instance, settings and language stay out of it.
scratch=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
export XDG_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/config HOME=$scratch
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=zh_CN.UTF-8

# The list shows its rows in its own order: compared as sets.
rows() { sed -n 's/^row\t//p' "$1" | sort; }
expect_rows() { # report file...
  local report=$1; shift
  local want; want=$(printf '%s\n' "$@" | sort)
  [ "$(rows "$report")" = "$want" ] || fail "rows: $(rows "$report" | tr '\n' ' ') instead of $*"
}

film=$fixtures/rv20_ac3.rm other=$fixtures/rv10_144.rm
case $case_name in
command_line)
  # Files named on the command line (relative ones too) become rows; a
  # missing one is left out; a name that is not UTF-8 keeps its bytes and
  # shows them escaped.
  cd "$fixtures"
  odd="$scratch/odd "$'\xff'".rm"
  cp "$film" "$odd"
  args=(--self-test "$film" rv10_144.rm "$scratch/missing.rm" "$odd")
  [ -n "$shot" ] && mkdir -p "$(dirname "$shot")" && args+=(--self-test-shot "$shot")
  "$program" "${args[@]}" >"$scratch/report"
  expect_rows "$scratch/report" "$film" "$other" "$scratch/odd \\xff.rm"
  grep -q "^log	\*\*\*文件不存在: $scratch/missing.rm\$" "$scratch/report" ||
    fail "no message for the missing file: $(grep '^log' "$scratch/report")"
  [ -z "$shot" ] || [ -s "$shot" ] || fail "no screenshot in $shot"
  ;;
second_instance)
  # The first instance waits for three rows. A second launch hands its file
  # over while the splash still shows, a third once the window is up; both
  # end at once.
  third=$fixtures/rv20_ac3_2s.rm
  "$program" --self-test-rows 3 "$film" >"$scratch/first" 2>"$scratch/first.log" &
  first=$!
  wait_for() { # what, test...
    local what=$1; shift
    for _ in $(seq 300); do
      "$@" && return 0
      kill -0 $first 2>/dev/null || fail "the first instance ended before $what"
      sleep 0.1
    done
    fail "the first instance never got to $what"
  }
  wait_for "its socket" test -S "$XDG_RUNTIME_DIR/rmconv.socket"
  "$program" --self-test "$other" >"$scratch/second"
  [ ! -s "$scratch/second" ] || fail "the second instance opened a window: $(cat "$scratch/second")"
  wait_for "its window" grep -q '^rmconv: shown$' "$scratch/first.log"
  "$program" --self-test "$third" >"$scratch/third"
  [ ! -s "$scratch/third" ] || fail "the third instance opened a window: $(cat "$scratch/third")"
  wait $first || fail "the first instance did not get the files: $(cat "$scratch/first")"
  expect_rows "$scratch/first" "$film" "$other" "$third"
  ;;
stale_socket)
  # What a crashed instance leaves does not stop the next one.
  LC_ALL=C perl -MSocket -e 'my $s; socket($s, AF_UNIX, SOCK_STREAM, 0) && bind($s, pack_sockaddr_un($ARGV[0])) or die $!' \
    "$XDG_RUNTIME_DIR/rmconv.socket"
  "$program" --self-test "$film" >"$scratch/report"
  expect_rows "$scratch/report" "$film"
  ;;
languages)
  # Chinese under a Chinese locale or when forced; English otherwise.
  check() { # expected-menu env...
    local want=$1; shift
    env "$@" "$program" --self-test >"$scratch/report"
    grep -q "^menu	   $want   \$" "$scratch/report" ||
      fail "$* gives menus $(sed -n 's/^menu\t//p' "$scratch/report" | tr '\n' '|')"
  }
  check '文件(&F)' LANG=zh_CN.UTF-8
  check '&File' LANG=en_US.UTF-8
  grep -q '^title	.*Video Converter' "$scratch/report" || fail "the English title: $(head -1 "$scratch/report")"
  check '&File' LANG=de_DE.UTF-8
  check '文件(&F)' LANG=en_US.UTF-8 LANGUAGE=zh_CN
  mkdir -p "$XDG_CONFIG_HOME/rmconv"
  printf '[General]\nLanguage=zh_CN\n' >"$XDG_CONFIG_HOME/rmconv/rmconv.conf"
  check '文件(&F)' LANG=en_US.UTF-8
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
