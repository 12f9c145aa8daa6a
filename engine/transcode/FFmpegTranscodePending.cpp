// Stand-ins for the audio and video paths until those land: a re-encoded
// audio or video stream is refused with a clear message. The real
// definitions replace these at link time.
#include "transcode/FFmpeg.h"

namespace ffe {

namespace {
[[noreturn]] void NotAvailable(const char* kind) {
    throw FFmpegException(std::string(kind) + " re-encoding is not available in this build");
}
} // namespace

__attribute__((weak)) void TCustomFFmpeg::SetUpAudioPath(TOutputStreamState&, TInputStreamState&) {
    NotAvailable("Audio");
}
__attribute__((weak)) void TCustomFFmpeg::SetUpVideoPath(TOutputStreamState&, TInputStreamState&) {
    NotAvailable("Video");
}
__attribute__((weak)) void TCustomFFmpeg::DoAudioOut(TOutputStreamState&, TInputStreamState&, AVFrame*) {
    NotAvailable("Audio");
}
__attribute__((weak)) void TCustomFFmpeg::DoVideoOut(TOutputStreamState&, TInputStreamState&, AVFrame*) {
    NotAvailable("Video");
}

} // namespace ffe
