#!/usr/bin/env bash
# usage: installed.sh install PREFIX BUILD_DIR | installed.sh CASE PREFIX [FIXTURE]
# Each CASE checks one thing of the tree that "install" laid into PREFIX.
set -euo pipefail
case_name=$1 prefix=$2
id=${RMCONV_APP_ID:-org.rmconv.rmconv}
fail() { echo "FAIL: $*" >&2; exit 1; }

# A scratch folder away from the build tree and the user's own files.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

case $case_name in
install)
  rm -rf "$prefix"
  cmake --install "$3" --prefix "$prefix" >/dev/null
  ;;
layout)
  libdir=$(cd "$prefix" && { ls -d lib/*/rmconv lib/rmconv 2>/dev/null || true; } | head -n 1)
  for f in bin/rmconv-cli $libdir/librmconv-engine.so share/rmconv/Profile/general.xml \
           share/rmconv/Resource/mp4.png share/applications/$id.desktop \
           share/metainfo/$id.metainfo.xml share/icons/hicolor/scalable/apps/$id.svg \
           share/man/man1/rmconv-cli.1.gz share/man/man1/rmconv.1.gz share/man/man1/rmconv-cluster.1.gz \
           share/rmconv/realmedia.types bin/rmconv-cluster $libdir/librmconv-watermark.so; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
  done
  for size in 16 22 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x$size/apps/$id.png
    [ -f "$png" ] || fail "no ${size}x$size icon"
    file "$png" | grep -q "$size x $size" || fail "$png is not $size x $size: $(file -b "$png")"
  done
  # The installed programs must not reach back into the build tree.
  for exe in "$prefix"/bin/*; do
    if readelf -d "$exe" | grep -E 'R(UN)?PATH' | grep -q "$PWD\|/build"; then
      fail "$exe keeps a build-tree search path"
    fi
  done
  ;;
program_starts)
  # The window comes up with the installed catalog and skin, from
  # elsewhere, with nothing pointing at the data, and quits.
  for f in bin/rmconv share/rmconv/Skin/SnowLeopard.qss; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
  done
  cd "$scratch"
  mkdir -m 700 runtime
  report=$(env -u RMCONV_DATA_DIR QT_QPA_PLATFORM=offscreen LANG=zh_CN.UTF-8 HOME="$scratch" \
               XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" \
               "$prefix/bin/rmconv" --self-test 2>"$scratch/log")
  grep -q '^title	MorvaneRM/RMVB视频格式转换器' <<<"$report" || fail "no window: $report $(cat "$scratch/log")"
  grep -qx "catalog	$prefix/share/rmconv/" <<<"$report" || fail "catalog: $report"
  ;;
program_answers)
  # --help and --version need no display.
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/rmconv" --help) || fail "rmconv --help failed"
  for word in "Usage: " "--help" "--version" "[FILE...]"; do
    grep -qF -- "$word" <<<"$help" || fail "rmconv --help does not say $word: $help"
  done
  version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/rmconv" --version) || fail "rmconv --version failed"
  [ "$version" = "rmconv $("$prefix/bin/rmconv-cli" --version | sed -n '1s/^rmconv-cli //p')" ] || fail "rmconv --version says '$version'"
  ;;
cli_headless)
  # Without the window's package (its watermark drawing), rmconv-cli still
  # converts, and says what a watermark needs.
  cp -r "$prefix" "$scratch/tree"
  find "$scratch/tree" -name 'librmconv-watermark.so' -delete
  cd "$scratch"
  cp "$3" in.rm
  made=$(env -u RMCONV_DATA_DIR "$scratch/tree/bin/rmconv-cli" --profile P101 -o out in.rm 2>log) ||
    fail "no conversion without the window's files: $(cat log)"
  [ -s "$made" ] || fail "no output: $made"
  status=0
  env -u RMCONV_DATA_DIR "$scratch/tree/bin/rmconv-cli" --profile P101 --watermark text 10 10 -o marked in.rm 2>log ||
    status=$?
  [ "$status" -eq 1 ] || fail "exit $status with a watermark and no drawing"
  grep -q '^rmconv-cli: --watermark needs the drawing library of the rmconv package' log || fail "$(cat log)"
  ;;
cli_check)
  # From elsewhere, with nothing pointing at the data: the program finds
  # its catalog beside itself.
  cd "$scratch"
  env -u RMCONV_DATA_DIR "$prefix/bin/rmconv-cli" --profiles --check
  ;;
desktop_entry)
  desktop-file-validate "$prefix/share/applications/$id.desktop"
  ;;
metainfo)
  appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml"
  ;;
mime_default)
  # A user's data home with only this entry in it, and no desktop session:
  # the generic lookup reads the desktop database of the data home.
  data_home=$scratch/share
  mkdir -p "$data_home"
  cp -r "$prefix/share/applications" "$data_home/"
  update-desktop-database "$data_home/applications"
  # Every type of the one list of RealMedia types.
  types=$(grep -v '^#' "$prefix/share/rmconv/realmedia.types" | cut -f 2- | tr ' ' '\n')
  [ "$(wc -w <<<"$types")" -ge 5 ] || fail "the list of RealMedia types holds $types"
  for type in $types; do
    got=$(env -i PATH="$PATH" HOME="$scratch" XDG_DATA_HOME="$data_home" \
              XDG_CONFIG_HOME="$scratch/config" XDG_DATA_DIRS="$scratch/none" \
              xdg-mime query default "$type")
    [ "$got" = "$id.desktop" ] || fail "$type opens with '$got'"
  done
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
