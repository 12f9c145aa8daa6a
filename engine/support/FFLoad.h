// Run-time binding of the media libraries and SDL.
//
// Each library is loaded with dlopen, from the library folder when it holds the
// file, else by soname through the system search, and every entry point the
// engine calls is bound into that library's table. Engine code calls the
// libraries only through these tables (lavc.avcodec_open2(...)).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/display.h>
#include <libavutil/fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <SDL2/SDL.h>

#include "support/FFLoadEntries.h"

namespace ffe {

enum TLibraryIndex : int {
    libAVCodec = 0,
    libAVDevice = 1,
    libAVFilter = 2,
    libAVFormat = 3,
    libAVUtil = 4,
    libSwScale = 5,
    libMSVCRT = 6, // the C run-time
    libSDL = 7,
    libSwResample = 8,
};
constexpr int LibraryCount = 9;

// A set of library indexes.
class TLibrarySet {
public:
    constexpr TLibrarySet() = default;
    constexpr TLibrarySet(std::initializer_list<TLibraryIndex> items) {
        for (auto i : items)
            bits_ |= 1u << i;
    }
    constexpr bool contains(int index) const { return bits_ & (1u << index); }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr TLibrarySet operator|(TLibrarySet other) const { return fromBits(bits_ | other.bits_); }

private:
    static constexpr TLibrarySet fromBits(std::uint32_t bits) {
        TLibrarySet s;
        s.bits_ = bits;
        return s;
    }
    std::uint32_t bits_ = 0;
};

// What the transcoding tasks, the inspector and the encoder need.
inline constexpr TLibrarySet EngineLibraries{libAVCodec, libAVFilter, libAVFormat, libAVUtil,
                                             libSwScale, libMSVCRT, libSwResample};
// The player adds SDL for its audio output.
inline constexpr TLibrarySet PlayerLibraries = EngineLibraries | TLibrarySet{libSDL};
inline constexpr TLibrarySet AllLibraries = PlayerLibraries | TLibrarySet{libAVDevice};

#define FFE_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
struct AVUtilTable { FFE_AVUTIL_ENTRIES(FFE_DECLARE_ENTRY, FFE_DECLARE_ENTRY) };
struct SwResampleTable { FFE_SWRESAMPLE_ENTRIES(FFE_DECLARE_ENTRY, FFE_DECLARE_ENTRY) };
struct SwScaleTable { FFE_SWSCALE_ENTRIES(FFE_DECLARE_ENTRY, FFE_DECLARE_ENTRY) };
struct AVCodecTable { FFE_AVCODEC_ENTRIES(FFE_DECLARE_ENTRY, FFE_DECLARE_ENTRY) };
struct AVFormatTable { FFE_AVFORMAT_ENTRIES(FFE_DECLARE_ENTRY, FFE_DECLARE_ENTRY) };
struct AVFilterTable { FFE_AVFILTER_ENTRIES(FFE_DECLARE_ENTRY, FFE_DECLARE_ENTRY) };
struct AVDeviceTable { FFE_AVDEVICE_ENTRIES(FFE_DECLARE_ENTRY, FFE_DECLARE_ENTRY) };
struct SDLTable { FFE_SDL_ENTRIES(FFE_DECLARE_ENTRY, FFE_DECLARE_ENTRY) };
#undef FFE_DECLARE_ENTRY

extern AVUtilTable lavu;
extern SwResampleTable lswr;
extern SwScaleTable lsws;
extern AVCodecTable lavc;
extern AVFormatTable lavf;
extern AVFilterTable lavfi;
extern AVDeviceTable lavd;
extern SDLTable sdl;

// Header helpers that call exported functions directly, routed through the tables.
std::string ErrorString(int code);          // av_err2str
int64_t AvioTell(AVIOContext* io);          // avio_tell

struct TLibraryItem {
    int ID;
    const char* Name;
    int Version; // negative: no version suffix
    void (*LoadProc)(void* handle, const std::string& fileName);
    void (*UnloadProc)();
    unsigned (*VersionProc)(); // the library's own version function, when it has one
};

struct TLibraryStatus {
    int ID = 0;
    std::string FileName; // replaces the default file name when not empty
    void* Handle = nullptr;
    bool Loaded = false;
};

class TFFLoader {
public:
    static TFFLoader& Instance();

    void SetLibraryFolder(const std::string& folder);
    const std::string& LibraryFolder() const { return folder_; }
    std::string GetLastLoadError() const;
    // Overrides a library's file name (a name with a folder ignores LibraryFolder).
    void SetLibraryFile(int index, const std::string& fileName);
    std::string LibraryFileName(int index) const;
    // The file a loaded library came from, as the dynamic linker reports it.
    std::string LoadedFrom(int index) const;
    // "major.minor.micro" of a loaded library, empty when it has no version.
    std::string VersionText(int index) const;

    bool LoadLibrarySet(TLibrarySet set);
    bool LoadOne(int index);
    bool IsLoaded(int index) const;
    bool AllLoaded(TLibrarySet set) const;
    void UnloadOne(int index);
    void UnloadLibrarySet(TLibrarySet set);

    static void* LoadFunction(void* handle, const char* name, const std::string& libraryFile,
                              bool optional);
    static void* LoadVariable(void* handle, const char* name, const std::string& libraryFile,
                              bool optional);
    static void* LoadModuleFrom(const std::string& folder, const std::string& fileName,
                                std::string& error);

    // Raises "LibAVCodec not loaded." and its siblings for the first library
    // of the engine set that is not loaded.
    void CheckEngineLoaded() const;

    bool InstallLog = true;

private:
    TFFLoader();
    ~TFFLoader();
    // Raises when the library or one of its entries does not bind.
    void loadUnlocked(int index);

    mutable std::recursive_mutex mutex_;
    std::string folder_;
    std::string lastError_;
    TLibraryStatus status_[LibraryCount];
};

extern const TLibraryItem LibraryItems[LibraryCount];

// The one process-wide lock around codec open/close and stream probing.
// Take it with CodecLocker, which keeps the main thread's queue running.
std::mutex& CodecLock();

class CodecLocker {
public:
    CodecLocker();
    ~CodecLocker();
    CodecLocker(const CodecLocker&) = delete;
    CodecLocker& operator=(const CodecLocker&) = delete;
};

} // namespace ffe
