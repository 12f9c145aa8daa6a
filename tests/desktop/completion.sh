#!/usr/bin/env bash
# rmconv-cli's bash completion as an interactive shell runs it: options from
# its help, profile ids from its catalog, file names.
# usage: completion.sh COMPLETION_FILE CLI
set -uo pipefail
completion=$1 cli=$2
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "bash-completion is not installed"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch "clip one.rm" other.rmvb
# shellcheck disable=SC1090
source "$framework"
source "$completion"
complete_line() { # words...: what TAB offers for the last one
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _rmconv_cli "$cli" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
while IFS='|' read -r line expected; do
  read -r -a words <<<"$line"
  [ "${line: -1}" != " " ] || words+=("")
  got=$(complete_line "$cli" "${words[@]}" | tr '\n' ' ')
  [[ " $got" == *" $expected "* ]] || fail "'rmconv-cli $line' offers '$got', not '$expected'"
done <<'CASES'
-vco|-vcodec
-hide|-hide_banner
--pro|--profile
--profile P10|P101
--profile P10|P108
-i cli|clip one.rm
-i clip one.rm oth|other.rmvb
CASES
echo "ok"
