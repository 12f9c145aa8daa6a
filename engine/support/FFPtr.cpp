/*
 * Releases library objects through the run-time tables, so the owning library must still be bound
 * when a pointer lets go. unique_ptr doesn't call a deleter for null, which is why these use p
 * unchecked. Functions that take &p clear only the local copy.
 */
#include "support/FFPtr.h"

#include "support/FFLoad.h"
#include "support/FFmpegException.h"

namespace ffe {

void PacketDeleter::operator()(AVPacket* p) const {
    lavc.av_packet_free(&p);
}

void FrameDeleter::operator()(AVFrame* p) const {
    lavu.av_frame_free(&p);
}

void CodecContextDeleter::operator()(AVCodecContext* p) const {
    // Held until the function returns, covering both frees.
    CodecLocker lock;
    // Must come first, while the context that holds the field still exists.
    lavu.av_freep(&p->stats_in);
    lavc.avcodec_free_context(&p);
}

void InputFormatDeleter::operator()(AVFormatContext* p) const {
    lavf.avformat_close_input(&p);
}

void OutputFormatDeleter::operator()(AVFormatContext* p) const {
    // Formats flagged AVFMT_NOFILE open no file through pb, and with custom I/O pb belongs to
    // someone else; closing it here would release it twice.
    const bool ownFile = p->oformat && !(p->oformat->flags & AVFMT_NOFILE) &&
                         !(p->flags & AVFMT_FLAG_CUSTOM_IO);
    if (ownFile)
        lavf.avio_closep(&p->pb);
    lavf.avformat_free_context(p);
}

void FilterGraphDeleter::operator()(AVFilterGraph* p) const {
    lavfi.avfilter_graph_free(&p);
}

void SwsContextDeleter::operator()(SwsContext* p) const {
    lsws.sws_freeContext(p);
}

void SwrContextDeleter::operator()(SwrContext* p) const {
    lswr.swr_free(&p);
}

void SubtitleDeleter::operator()(AVSubtitle* p) const {
    // Frees the rectangles but not the struct itself, which NewSubtitle allocated with new.
    lavc.avsubtitle_free(p);
    delete p;
}

SubtitlePtr NewSubtitle() {
    // The braces zero the struct, so it can be freed even if nothing was ever decoded into it.
    return SubtitlePtr(new AVSubtitle{});
}

void BsfContextDeleter::operator()(AVBSFContext* p) const {
    lavc.av_bsf_free(&p);
}

void AudioFifoDeleter::operator()(AVAudioFifo* p) const {
    lavu.av_audio_fifo_free(p);
}

void DictionaryDeleter::operator()(AVDictionary* p) const {
    lavu.av_dict_free(&p);
}

void IoContextDeleter::operator()(AVIOContext* p) const {
    // Flushing writes out buffered bytes through the write callback, so the buffer and the
    // callback's opaque object must still be alive.
    if (p->write_flag)
        lavf.avio_flush(p);
    // Taken from the context because the library may have replaced the buffer it was given;
    // avio_context_free doesn't free it.
    lavu.av_freep(&p->buffer);
    lavf.avio_context_free(&p);
}

IoContextPtr NewIoContext(int bufferSize, bool writable, void* opaque,
                          int (*read)(void*, uint8_t*, int), int (*write)(void*, uint8_t*, int),
                          int64_t (*seek)(void*, int64_t, int)) {
    auto* buffer = static_cast<uint8_t*>(lavu.av_malloc(static_cast<std::size_t>(bufferSize)));
    if (!buffer)
        throw FFmpegException("av_malloc failed");
    AVIOContext* io = lavf.avio_alloc_context(buffer, bufferSize, writable ? 1 : 0, opaque, read, write, seek);
    if (!io) {
        // The context takes over the buffer only on success. The opaque object stays the caller's
        // in either case.
        lavu.av_free(buffer);
        throw FFmpegException("avio_alloc_context failed");
    }
    return IoContextPtr(io);
}

void FileCloser::operator()(std::FILE* f) const {
    std::fclose(f);
}

void LibraryMemoryDeleter::operator()(void* p) const {
    lavu.av_free(p);
}

} // namespace ffe
