// The media inspector: opens one file (or attaches to a format context
// another component opened), describes it, and decodes the pictures of one
// video stream into bitmaps.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "inspector/FFUtils.h"
#include "support/FFBaseComponent.h"
#include "support/FFmpegException.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;

namespace ffe {

struct TFileStreamInfo {
    int64_t StartTime = -1; // microseconds
    int64_t Duration = -1;  // microseconds
    int BitRate = -1;       // bit/s
    int64_t Timestamp = -1; // seconds since 1970-01-01 UTC, from "creation_time"
    int Year = -1;
    int Track = -1;
    std::string Title, Author, Copyright, Comment, Album, Genre;
};

// The numbers the hosts read off an opened file; all -1 while closed.
struct TStreamSummary {
    int64_t FileSize = -1;
    int StreamCount = -1;
    int ProgramCount = -1;
    int AudioStreamCount = -1;
    int VideoStreamCount = -1;
    int SubtitleStreamCount = -1;
    int FirstAudioStream = -1;
    int FirstVideoStream = -1;
    int FirstSubtitleStream = -1;
    // The first video stream's picture size, so that hosts need not parse it
    // out of the codec description.
    int FirstVideoWidth = -1;
    int FirstVideoHeight = -1;
};

// The stream summary's fields (FileSize ... FirstVideoHeight) are members,
// read on the owning thread; other threads take Summary().
class TCustomDecoder : public TFFBaseComponent, public TStreamSummary {
  public:
    TCustomDecoder();
    ~TCustomDecoder() override;
    TCustomDecoder(const TCustomDecoder&) = delete;
    TCustomDecoder& operator=(const TCustomDecoder&) = delete;

    // Closes any current file and opens fileName; an empty formatName lets
    // the library probe. Opening and probing end after OpenTimeoutUs.
    bool OpenFile(const std::string& fileName, const std::string& formatName = "");
    // The same from an I/O context the caller owns and keeps alive until the
    // file is closed; displayName stands for the file name in texts.
    bool OpenIO(AVIOContext* io, const std::string& displayName,
                const std::string& formatName = "");
    virtual void CloseFile();
    // Read-only attach (the inspector never closes it and refuses to decode
    // from it), or detach with nullptr. The description is taken at attach
    // time, on the attaching thread, so later describe calls never touch a
    // context that another thread reads from or closes.
    virtual void AttachContext(AVFormatContext* context);
    virtual void RefreshStreamSummary();

    void GetFileStreamInfo(TFileStreamInfo& info);
    // Lines joined and ended by CR LF; empty (and "file not loaded.") when closed.
    std::string GetFileInfoText();
    std::string GetFileName();
    // Level in the library's numbering: 16 error, 24 warning, 32 information.
    void SetLastError(int level, const std::string& text);
    void CheckLibraries() const;

    // A copy taken under the inspector's lock, for readers on other threads.
    TStreamSummary Summary() const;

    AVFormatContext* FormatContext() const { return context_; }
    bool OwnsContext() const { return owned_ != nullptr; }
    std::string LastError() const {
        std::lock_guard lock(mutex_);
        return lastError_;
    }
    const std::string& FormatName() const { return formatName_; }

    // Bounds for hostile or endless input.
    int64_t OpenTimeoutUs = 15000000;
    int64_t ProbeSize = 5000000; // bytes
    int64_t AnalyzeDurationUs = 5000000;

  protected:
    // Why an operation failed, raised by the steps inside it: the public
    // operation that ran them turns it into LastError (logged at Level, as
    // SetLastError does; not logged at Unlogged).
    struct TFailure : FFmpegException {
        TFailure(int level, const std::string& text) : FFmpegException(text), Level(level) {}
        int Level;
    };
    static constexpr int Unlogged = -1;
    [[noreturn]] static void Fail(int level, const std::string& text) {
        throw TFailure(level, text);
    }
    // op's result, or failed when it raises a TFailure (kept as LastError).
    template <class R, class Op> R Reported(R failed, Op op) {
        try {
            return op();
        } catch (const TFailure& failure) {
            Report(failure);
            return failed;
        }
    }
    void Report(const TFailure& failure);
    // Fails with "file not loaded." when nothing is open.
    void RequireLoaded();
    // Whether the context's calls are still within their deadline.
    void StartDeadline(int64_t timeoutUs);
    bool DeadlinePassed() const;
    mutable std::recursive_mutex mutex_;

  private:
    void openContext(AVIOContext* io, const std::string& url, const std::string& shownName,
                     const std::string& formatName);
    TStreamSummary computeSummary() const;
    TFileStreamInfo readStreamInfo() const;
    std::string buildInfoText() const;
    std::string contextFileName() const;
    static int interruptCallback(void* opaque);

    AVFormatContext* context_ = nullptr;
    InputFormatPtr owned_;
    std::string lastError_;
    std::string formatName_;
    std::string shownName_; // the name given to OpenFile / OpenIO
    // The description of an attached context, taken when it was attached.
    struct Snapshot {
        std::string fileName, infoText;
        TFileStreamInfo info;
    };
    std::unique_ptr<Snapshot> snapshot_;
    int64_t deadline_ = 0;
};

class TFFDecoder : public TCustomDecoder {
  public:
    TFFDecoder();
    ~TFFDecoder() override;

    void CloseFile() override;
    // -1 keeps the current stream or takes the video stream the library
    // finds best (the first one when it has no choice). Returns the
    // stream index, or -1; raises on an attached context.
    int SelectVideoStream(int index);
    // Decodes the next picture of the stream and stores it. Each call ends
    // after DecodeTimeoutUs.
    bool DecodeNextFrame(int streamIndex = -1);
    // Copies the stored picture into bitmap (BitmapBitDepth bits).
    bool CopyToBitmap(Bitmap& bitmap);
    // Writes the stored picture as a PNG file through the library's encoder;
    // an existing file is replaced only when the whole image was written.
    bool SavePictureAsPNG(const std::string& fileName);

    int BitmapBitDepth = 24;
    int64_t DecodeTimeoutUs = 15000000;

    int SelectedStream() const { return selectedStream_; }
    bool EndOfStream() const { return endOfStream_; }
    bool PictureReady() const { return pictureReady_; }
    int PicturePixelFormat() const { return picturePixelFormat_; }
    int PictureWidth() const { return pictureWidth_; }
    int PictureHeight() const { return pictureHeight_; }
    int64_t PicturePTS() const { return picturePTS_; } // microseconds, no-value marker when unknown
    const uint8_t* const* PictureData() const { return pictureData_; }
    const int* PictureLinesize() const { return pictureLinesize_; }
    AVCodecContext* DecoderContext() const { return decoder_.get(); }

  private:
    // Raises FFmpegException (not a TFailure) on an attached context.
    void requireOwnedFile();
    int preferredVideoStream() const;
    int selectVideoStream(int index);
    void resetFrameState();
    AVCodecContext* openStreamDecoder(int index);
    void storePicture(const AVFrame* frame);
    void decodeNextFrame(int streamIndex);
    void copyToBitmap(Bitmap& bitmap);
    void savePictureAsPNG(const std::string& fileName);
    static std::vector<uint8_t> encodePNG(const AVFrame* rgb, const std::string& fileName);
    static void writeWhole(const std::string& fileName, const std::vector<uint8_t>& data);
    bool isStillImage() const;
    enum class Step { Picture, Again, End, Failed };
    Step receivePicture(AVFrame* frame);
    Step feedDecoder(AVPacket* packet);

    CodecContextPtr decoder_;
    int decoderStream_ = -1;
    bool draining_ = false;
    HookBitmapState converter_;
    int selectedStream_ = -1;
    bool endOfStream_ = false;
    int picturePixelFormat_ = -1;
    int pictureWidth_ = -1;
    int pictureHeight_ = -1;
    int64_t picturePTS_;
    bool pictureReady_ = false;
    LibraryMemoryPtr<uint8_t> pictureBuffer_; // only grows
    int pictureBufferSize_ = 0;
    uint8_t* pictureData_[4]{};
    int pictureLinesize_[4]{};
};

} // namespace ffe
