#include "InspectorFuzz.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "inspector/FFDecode.h"
#include "support/FFLoad.h"
#include "support/FFLog.h"
#include "support/MainThread.h"
#ifdef FUZZ_CONVERT
#include "transcode/FFmpeg.h"
#endif

namespace fuzz {
namespace {

constexpr int64_t StepTimeoutUs = 3000000;
constexpr int IoBufferSize = 4096;

// The input as a read-only, seekable file of the library's I/O layer.
struct MemoryFile {
    const uint8_t* data;
    int64_t size;
    int64_t pos = 0;

    static int Read(void* opaque, uint8_t* buffer, int wanted) {
        auto* f = static_cast<MemoryFile*>(opaque);
        const int64_t n = std::min<int64_t>(wanted, f->size - f->pos);
        if (n <= 0)
            return AVERROR_EOF;
        std::memcpy(buffer, f->data + f->pos, static_cast<std::size_t>(n));
        f->pos += n;
        return static_cast<int>(n);
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* f = static_cast<MemoryFile*>(opaque);
        if (whence & AVSEEK_SIZE)
            return f->size;
        const int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR   ? f->pos
                             : (whence & ~AVSEEK_FORCE) == SEEK_END ? f->size
                                                                    : 0;
        int64_t target;
        if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > f->size)
            return AVERROR(EINVAL);
        f->pos = target;
        return target;
    }
};

struct IoCloser {
    void operator()(AVIOContext* io) const {
        ffe::lavu.av_freep(&io->buffer);
        ffe::lavf.avio_context_free(&io);
    }
};
using IoPtr = std::unique_ptr<AVIOContext, IoCloser>;

IoPtr OpenMemory(MemoryFile& file) {
    auto* buffer = static_cast<uint8_t*>(ffe::lavu.av_malloc(IoBufferSize));
    if (!buffer)
        return nullptr;
    AVIOContext* io = ffe::lavf.avio_alloc_context(buffer, IoBufferSize, 0, &file,
                                                   MemoryFile::Read, nullptr, MemoryFile::Seek);
    if (!io)
        ffe::lavu.av_free(buffer);
    return IoPtr(io);
}

bool DescribeAndDecode(ffe::TFFDecoder& decoder) {
    ffe::TFileStreamInfo info;
    decoder.GetFileStreamInfo(info);
    decoder.GetFileInfoText();
    if (decoder.SelectVideoStream(-1) < 0 || !decoder.DecodeNextFrame())
        return false;
    ffe::Bitmap bitmap;
    decoder.CopyToBitmap(bitmap);
    return true;
}

#ifdef FUZZ_CONVERT
// The task reads files by name: the bytes go to a memory file it can open
// through /proc, so nothing is written to disk.
class MemoryFd {
public:
    MemoryFd(const uint8_t* data, std::size_t size) : fd_(memfd_create("fuzz-input", 0)) {
        if (fd_ >= 0 && write(fd_, data, size) != static_cast<ssize_t>(size)) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~MemoryFd() {
        if (fd_ >= 0)
            close(fd_);
    }
    MemoryFd(const MemoryFd&) = delete;
    MemoryFd& operator=(const MemoryFd&) = delete;
    bool valid() const { return fd_ >= 0; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

std::string NullOutputName() {
    static const std::string name =
        (std::filesystem::temp_directory_path() / "rmconv-fuzz-null-output").string();
    return name;
}

// Half a second of output through cheap encoders into the null muxer.
bool Convert(const uint8_t* data, std::size_t size) {
    MemoryFd input(data, size);
    if (!input.valid())
        return false;
    ffe::TFFmpeg task;
    try {
        task.ResetState();
        if (!task.AddInputFile(input.path()))
            return false;
        task.SetOption("t", "0.5");
        task.SetOption("f", "null");
        task.SetOption("vcodec", "rawvideo");
        task.SetOption("acodec", "pcm_s16le");
        task.SetOption("sn", "");
        // The null muxer opens no file; the name is one that nothing else uses.
        if (task.AddOutputFile(NullOutputName(), false) < 0)
            return false;
    } catch (const ffe::FFmpegException&) {
        return false;
    }
    task.Start(false);
    return task.Completed();
}
#else
bool Convert(const uint8_t*, std::size_t) { return false; }
#endif

} // namespace

bool LoadEngine(std::string& error) {
    ffe::MainThread::ensureInstalled();
    auto& loader = ffe::TFFLoader::Instance();
    if (!loader.LoadLibrarySet(ffe::EngineLibraries)) {
        error = loader.GetLastLoadError();
        return false;
    }
    ffe::GetLogger().SetLogLevel(ffe::llError);
    return true;
}

int RunInput(const uint8_t* data, std::size_t size) {
    MemoryFile file{data, static_cast<int64_t>(size)};
    IoPtr io = OpenMemory(file);
    if (!io)
        return 0;
    int reached = 0;
    bool hasStream = false;
    {
        ffe::TFFDecoder decoder;
        decoder.OpenTimeoutUs = StepTimeoutUs;
        decoder.DecodeTimeoutUs = StepTimeoutUs;
        if (!decoder.OpenIO(io.get(), "fuzz-input"))
            return 0;
        reached = DescribeAndDecode(decoder) ? 2 : 1;
        hasStream = decoder.VideoStreamCount > 0 || decoder.AudioStreamCount > 0;
    }
    // The main thread's queue gets the task's deliveries; nobody else drains it.
    const bool converted = hasStream && Convert(data, size);
    ffe::MainThread::drain();
    return converted ? 3 : reached;
}

} // namespace fuzz
