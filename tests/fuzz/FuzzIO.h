// Memory as the media libraries' I/O: the hostile input as a read-only,
// seekable file, and outputs kept in memory, so that no byte touches a disk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "support/FFLoad.h"
#include "support/FFPtr.h"

namespace fuzz {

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
        return SeekIn(*static_cast<MemoryFile*>(opaque), offset, whence);
    }

    // Shared with the sink: whence as the libraries pass it, no overflow.
    template <typename File> static int64_t SeekIn(File& f, int64_t offset, int whence) {
        if (whence & AVSEEK_SIZE)
            return f.size;
        const int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR   ? f.pos
                             : (whence & ~AVSEEK_FORCE) == SEEK_END ? f.size
                                                                    : 0;
        int64_t target;
        if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > f.size)
            return AVERROR(EINVAL);
        f.pos = target;
        return target;
    }
};

// A growing output with a ceiling (a muxer that goes wild fails with ENOSPC).
struct MemorySink {
    static constexpr int64_t Limit = 64 << 20;
    std::vector<uint8_t> bytes;
    int64_t size = 0;
    int64_t pos = 0;

    static int Write(void* opaque, uint8_t* buffer, int count) {
        auto* s = static_cast<MemorySink*>(opaque);
        if (count < 0 || s->pos + count > Limit)
            return AVERROR(ENOSPC);
        if (s->pos + count > static_cast<int64_t>(s->bytes.size()))
            s->bytes.resize(static_cast<std::size_t>(s->pos + count));
        std::memcpy(s->bytes.data() + s->pos, buffer, static_cast<std::size_t>(count));
        s->pos += count;
        s->size = std::max(s->size, s->pos);
        return count;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        return MemoryFile::SeekIn(*static_cast<MemorySink*>(opaque), offset, whence);
    }
};

using IoPtr = ffe::IoContextPtr;

inline IoPtr OpenReader(MemoryFile& file) {
    return ffe::NewIoContext(4096, false, &file, MemoryFile::Read, nullptr, MemoryFile::Seek);
}
inline IoPtr OpenWriter(MemorySink& sink) {
    return ffe::NewIoContext(4096, true, &sink, nullptr, MemorySink::Write, MemorySink::Seek);
}

} // namespace fuzz
