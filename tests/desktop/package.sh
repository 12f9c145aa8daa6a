#!/usr/bin/env bash
# The Debian packages of the build tree, as scripts/package makes them: two,
# the headless rmconv-cli and the window rmconv on top of it, that Debian's
# checks pass without an error or a warning.
# usage: package.sh BUILD_DIR
set -euo pipefail
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v lintian >/dev/null || { echo "lintian is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "cpack"; }
cli=$(ls "$scratch"/rmconv-cli_*.deb) gui=$(ls "$scratch"/rmconv_*.deb) || fail "not the two packages"
version=$(dpkg-deb -f "$cli" Version)

# The headless one: everything a conversion needs, nothing of the window.
files=$(dpkg-deb -c "$cli" | awk '{ print $6 }')
for f in ./usr/bin/rmconv-cli ./usr/bin/rmconv-cluster ./usr/share/rmconv/Profile/general.xml \
         ./usr/share/rmconv/realmedia.types ./usr/share/man/man1/rmconv-cli.1.gz; do
  grep -qx -- "$f" <<<"$files" || fail "rmconv-cli lacks $f"
done
grep -q 'librmconv-engine.so$' <<<"$files" || fail "rmconv-cli lacks the engine"
! grep -q -- '^./usr/bin/rmconv$\|Resource\|applications\|watermark' <<<"$files" || fail "rmconv-cli holds the window's files"
depends=$(dpkg-deb -f "$cli" Depends)
! grep -qi 'gui\|widgets\|sdl\|qpa\|fonts\|x11' <<<"$depends" || fail "rmconv-cli depends on display libraries: $depends"
grep -q 'libavcodec[0-9]' <<<"$depends" || fail "rmconv-cli does not name the media libraries: $depends"
dpkg-deb -x "$cli" "$scratch/cli"
! readelf -d "$scratch/cli/usr/bin/rmconv-cli" | grep NEEDED | grep -qi 'gui\|x11\|xcb\|sdl\|GL' ||
  fail "rmconv-cli links display libraries"
# The window's one needs the other at the same version.
grep -q "rmconv-cli (= $version)" <<<"$(dpkg-deb -f "$gui" Depends)" || fail "rmconv does not depend on rmconv-cli $version"

report=$(lintian --pedantic "$cli" "$gui" 2>&1 | grep -v 'running with root privileges' || true)
! grep -q '^[EW]:' <<<"$report" || fail "lintian: $report"
echo "ok"
