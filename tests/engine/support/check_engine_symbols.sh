#!/usr/bin/env bash
# The engine library must reach the media libraries and SDL only through its
# run-time tables: no undefined av*/swr*/sws*/SDL_* symbol, no DT_NEEDED on them.
set -euo pipefail
lib=${1:?engine library}
bad=$(nm -D -u "$lib" | awk '{print $NF}' | grep -E '^(av|avcodec|avformat|avfilter|avio|avdevice|swr|sws|swscale|swresample|SDL)_' || true)
needed=$(readelf -d "$lib" | grep NEEDED | grep -E 'libav|libsw|SDL|Qt' || true)
if [ -n "$bad$needed" ]; then
  echo "engine library calls media libraries directly:"; echo "$bad"; echo "$needed"; exit 1
fi
echo "engine library: no direct media library symbols"
