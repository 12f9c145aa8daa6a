// Owning pointers for every library object the engine holds: one owner and
// one way to release each kind, whichever component holds it. The libraries
// are bound at run time, so each deleter calls through the loader's tables
// (FFPtr.cpp); this header only needs the type names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

struct AVAudioFifo;
struct AVBSFContext;
struct AVCodecContext;
struct AVDictionary;
struct AVFilterGraph;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVSubtitle;
struct SwrContext;
struct SwsContext;

namespace ffe {

struct PacketDeleter {
    void operator()(AVPacket* p) const;
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct FrameDeleter {
    void operator()(AVFrame* p) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Freed under the codec lock, as contexts are opened; a second pass's
// statistics are the context's to free, opened or not.
struct CodecContextDeleter {
    void operator()(AVCodecContext* p) const;
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

// An opened input, or a context allocated for one (or for its options) that
// was never opened.
struct InputFormatDeleter {
    void operator()(AVFormatContext* p) const;
};
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatDeleter>;

// A muxer's context: its I/O is closed when the muxer writes a file of its own.
struct OutputFormatDeleter {
    void operator()(AVFormatContext* p) const;
};
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;

struct FilterGraphDeleter {
    void operator()(AVFilterGraph* p) const;
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;

struct SwsContextDeleter {
    void operator()(SwsContext* p) const;
};
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;

struct SwrContextDeleter {
    void operator()(SwrContext* p) const;
};
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;

// A decoded subtitle with its rectangles (allocated with new).
struct SubtitleDeleter {
    void operator()(AVSubtitle* p) const;
};
using SubtitlePtr = std::unique_ptr<AVSubtitle, SubtitleDeleter>;
SubtitlePtr NewSubtitle();

struct BsfContextDeleter {
    void operator()(AVBSFContext* p) const;
};
using BsfContextPtr = std::unique_ptr<AVBSFContext, BsfContextDeleter>;

struct AudioFifoDeleter {
    void operator()(AVAudioFifo* p) const;
};
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;

struct DictionaryDeleter {
    void operator()(AVDictionary* p) const;
};
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryDeleter>;

// An I/O context over the engine's own callbacks, with the buffer it reads
// and writes through; a writable context is flushed first.
struct IoContextDeleter {
    void operator()(AVIOContext* p) const;
};
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextDeleter>;
// Throws FFmpegException when memory runs out.
IoContextPtr NewIoContext(int bufferSize, bool writable, void* opaque,
                          int (*read)(void*, uint8_t*, int), int (*write)(void*, uint8_t*, int),
                          int64_t (*seek)(void*, int64_t, int));

struct FileCloser {
    void operator()(std::FILE* f) const;
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Memory the libraries allocated (av_malloc, av_opt_get).
struct LibraryMemoryDeleter {
    void operator()(void* p) const;
};
template <class T>
using LibraryMemoryPtr = std::unique_ptr<T, LibraryMemoryDeleter>;

} // namespace ffe
