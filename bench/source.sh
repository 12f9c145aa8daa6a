# Sourced by the benchmarks. make_source FILE SECONDS writes their generated
# input: 640x480 at 25 fps, RealVideo 2 with AC-3 sound.
make_source() {
  ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=640x480:rate=25:duration=$2" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$2" \
    -c:v rv20 -b:v 1200k -c:a ac3 -b:a 128k -f rm "$1"
}
