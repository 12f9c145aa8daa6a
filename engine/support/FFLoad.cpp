/*
 * Maps the FFmpeg, SDL and C libraries at run time and fills the global function tables through
 * which they are called. LibraryItems describes the libraries, and TFFLoader keeps a handle and a
 * loaded flag for each. A load maps the module, binds its symbols and then checks the major
 * version; a failure on the way undoes that library again. Failures travel as exceptions inside,
 * and LoadLibrarySet and LoadOne turn them into false plus the last error text. Public methods
 * call each other with mutex_ held, so it has to be a recursive mutex.
 */
#include "support/FFLoad.h"

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <cstdio>

#include "support/FFLog.h"
#include "support/FFmpegException.h"
#include "support/MainThread.h"
#include "support/MyUtils.h"
#include "support/UnicodeProtocol.h"

namespace ffe {

AVUtilTable lavu;
SwResampleTable lswr;
SwScaleTable lsws;
AVCodecTable lavc;
AVFormatTable lavf;
AVFilterTable lavfi;
AVDeviceTable lavd;
SDLTable sdl;

namespace {

// The entry lists expand one of these two per symbol: #name is the string looked up, and decltype
// casts the address to the type of the table's field. A missing required symbol throws; a missing
// optional one leaves null, to be tested before a call.
#define FFE_BIND_REQUIRED(name)                                                                    \
    table.name = reinterpret_cast<decltype(table.name)>(                                           \
        TFFLoader::LoadFunction(handle, #name, fileName, false));
#define FFE_BIND_OPTIONAL(name)                                                                    \
    table.name = reinterpret_cast<decltype(table.name)>(                                           \
        TFFLoader::LoadFunction(handle, #name, fileName, true));

// Symbols are bound into a local table that replaces the global one only when all required ones
// were found, so a throw halfway leaves no partly filled global. Unloading puts back a fresh
// table.
#define FFE_DEFINE_BINDING(Table, table_, ENTRIES)                                                 \
    void load_##table_(void* handle, const std::string& fileName) {                                \
        Table table;                                                                               \
        ENTRIES(FFE_BIND_REQUIRED, FFE_BIND_OPTIONAL)                                              \
        table_ = table;                                                                            \
    }                                                                                              \
    void unload_##table_() { table_ = Table{}; }

FFE_DEFINE_BINDING(AVUtilTable, lavu, FFE_AVUTIL_ENTRIES)
FFE_DEFINE_BINDING(SwResampleTable, lswr, FFE_SWRESAMPLE_ENTRIES)
FFE_DEFINE_BINDING(SwScaleTable, lsws, FFE_SWSCALE_ENTRIES)
FFE_DEFINE_BINDING(AVCodecTable, lavc, FFE_AVCODEC_ENTRIES)
FFE_DEFINE_BINDING(AVFormatTable, lavf, FFE_AVFORMAT_ENTRIES)
FFE_DEFINE_BINDING(AVFilterTable, lavfi, FFE_AVFILTER_ENTRIES)
FFE_DEFINE_BINDING(AVDeviceTable, lavd, FFE_AVDEVICE_ENTRIES)
FFE_DEFINE_BINDING(SDLTable, sdl, FFE_SDL_ENTRIES)

// The engine calls the C run-time directly; loading it only pins it.
void load_libc(void*, const std::string&) {}
void unload_libc() {}

unsigned sdlVersion() {
    SDL_version v;
    sdl.SDL_GetVersion(&v);
    return AV_VERSION_INT(v.major, v.minor, v.patch);
}

// The order that lets a library loaded from the folder find its siblings
// there: the dynamic linker reuses an already loaded soname.
constexpr std::array<int, LibraryCount> DependencyOrder{
    libMSVCRT, libAVUtil, libSwResample, libSwScale, libAVCodec,
    libAVFormat, libAVFilter, libAVDevice, libSDL};

std::string lastDlError() {
    // dlerror hands out a message once and then returns null, hence the fallback text.
    const char* e = dlerror();
    return e ? e : "unknown error";
}

} // namespace

// Rows are looked up by position, so a row has to stand at the index named in its first field. A
// version of 0 still goes into the file name but is left out of the version check, and a null
// version procedure means that no version can be asked for.
const TLibraryItem LibraryItems[LibraryCount] = {
    {libAVCodec, "avcodec", LIBAVCODEC_VERSION_MAJOR, load_lavc, unload_lavc,
     [] { return lavc.avcodec_version(); }},
    {libAVDevice, "avdevice", LIBAVDEVICE_VERSION_MAJOR, load_lavd, unload_lavd,
     [] { return lavd.avdevice_version(); }},
    {libAVFilter, "avfilter", LIBAVFILTER_VERSION_MAJOR, load_lavfi, unload_lavfi,
     [] { return lavfi.avfilter_version(); }},
    {libAVFormat, "avformat", LIBAVFORMAT_VERSION_MAJOR, load_lavf, unload_lavf,
     [] { return lavf.avformat_version(); }},
    {libAVUtil, "avutil", LIBAVUTIL_VERSION_MAJOR, load_lavu, unload_lavu,
     [] { return lavu.avutil_version(); }},
    {libSwScale, "swscale", LIBSWSCALE_VERSION_MAJOR, load_lsws, unload_lsws,
     [] { return lsws.swscale_version(); }},
    {libMSVCRT, "c", 6, load_libc, unload_libc, nullptr},
    {libSDL, "SDL2-2.0", 0, load_sdl, unload_sdl, sdlVersion},
    {libSwResample, "swresample", LIBSWRESAMPLE_VERSION_MAJOR, load_lswr, unload_lswr,
     [] { return lswr.swresample_version(); }},
};

std::string ErrorString(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    // Works before avutil is loaded as well, when the table entry is null. A negative result means
    // the code has no known text, and the number is printed instead.
    if (!lavu.av_strerror || lavu.av_strerror(code, buf, sizeof buf) < 0)
        std::snprintf(buf, sizeof buf, "Error number %d occurred", code);
    return buf;
}

// A seek by 0 from the current position moves nothing and returns the position.
int64_t AvioTell(AVIOContext* io) { return lavf.avio_seek(io, 0, SEEK_CUR); }

TFFLoader& TFFLoader::Instance() {
    static TFFLoader loader;
    return loader;
}

TFFLoader::TFFLoader() {
    for (int i = 0; i < LibraryCount; ++i)
        status_[i].ID = i;
}

TFFLoader::~TFFLoader() {
    // Libraries stay mapped until the process ends: threads of the libraries
    // (and of SDL) may still be winding down while static objects go away.
}

void TFFLoader::SetLibraryFolder(const std::string& folder) {
    std::lock_guard lock(mutex_);
    folder_ = folder;
}

std::string TFFLoader::GetLastLoadError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void TFFLoader::SetLibraryFile(int index, const std::string& fileName) {
    std::lock_guard lock(mutex_);
    // Read by the next load; a library that already has a handle keeps it.
    status_[index].FileName = fileName;
}

std::string TFFLoader::LibraryFileName(int index) const {
    std::lock_guard lock(mutex_);
    // A name set by the caller wins. Otherwise it is built from the table: "SDL2-2.0" with version
    // 0 gives libSDL2-2.0.so.0.
    if (!status_[index].FileName.empty())
        return status_[index].FileName;
    const auto& item = LibraryItems[index];
    std::string name = std::string("lib") + item.Name + ".so";
    if (item.Version >= 0)
        name += "." + std::to_string(item.Version);
    return name;
}

std::string TFFLoader::LoadedFrom(int index) const {
    std::lock_guard lock(mutex_);
    link_map* map = nullptr;
    // The link map holds the path the dynamic linker really used, which can differ from the
    // requested name when that was found on the system's search path.
    if (!status_[index].Handle || dlinfo(status_[index].Handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return {};
    return map->l_name;
}

std::string TFFLoader::VersionText(int index) const {
    // The version procedure calls through the bound table, so the library must be loaded before it
    // is asked.
    if (!IsLoaded(index) || !LibraryItems[index].VersionProc)
        return {};
    const unsigned v = LibraryItems[index].VersionProc();
    return std::to_string(AV_VERSION_MAJOR(v)) + "." + std::to_string(AV_VERSION_MINOR(v)) + "." +
           std::to_string(AV_VERSION_MICRO(v));
}

bool TFFLoader::LoadLibrarySet(TLibrarySet set) {
    if (set.empty())
        throw FFmpegException("LoadLibrarySet: empty library set");
    std::lock_guard lock(mutex_);
    bool loadedHere[LibraryCount] = {};
    try {
        // Goes by DependencyOrder rather than by index, so that a library's siblings are already
        // mapped when it is opened.
        for (int index : DependencyOrder) {
            if (!set.contains(index))
                continue;
            // Noted before the call, since afterwards a library loaded here looks the same as one
            // that was there before. Only the former are undone on failure; the library that
            // failed has already cleaned up after itself.
            const bool wasLoaded = IsLoaded(index);
            loadUnlocked(index);
            loadedHere[index] = !wasLoaded;
        }
    } catch (const std::exception& e) {
        lastError_ = e.what();
        // Keep what was bound before this call: other components may use it.
        for (int i = 0; i < LibraryCount; ++i)
            if (loadedHere[i])
                UnloadOne(i);
        return false;
    }
    return true;
}

bool TFFLoader::LoadOne(int index) {
    std::lock_guard lock(mutex_);
    try {
        loadUnlocked(index);
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return false;
    }
    return true;
}

// The caller holds mutex_. Mapping and binding are separate steps, each skipped when already done,
// so loading a loaded library again only repeats the two hooks at the end.
void TFFLoader::loadUnlocked(int index) {
    auto& st = status_[index];
    const auto& item = LibraryItems[index];
    std::string name = LibraryFileName(index);
    if (!st.Handle) {
        // A folder given in the library's own file name takes precedence over the general library
        // folder.
        std::string folder = ExtractFilePathW(name);
        if (folder.empty() && !folder_.empty())
            folder = IncludeTrailingDelimiter(folder_);
        name = ExtractFileNameW(name);
        std::string error;
        st.Handle = LoadModuleFrom(folder, name, error);
        if (!st.Handle)
            throw FFmpegException("Load library " + folder + name + " error: " + error);
        name = folder + name;
    }
    if (!st.Loaded) {
        try {
            item.LoadProc(st.Handle, name);
            st.Loaded = true;
            // The version can be asked for only after binding, because the call goes through the
            // new table. Throwing inside the try block sends a mismatch through the same cleanup
            // as a missing symbol.
            if (item.VersionProc && item.Version > 0 &&
                static_cast<int>(AV_VERSION_MAJOR(item.VersionProc())) != item.Version) {
                const unsigned v = item.VersionProc();
                throw FFmpegException("Load library " + name + " error: version " +
                                      std::to_string(AV_VERSION_MAJOR(v)) + "." +
                                      std::to_string(AV_VERSION_MINOR(v)) + "." +
                                      std::to_string(AV_VERSION_MICRO(v)) + ", expected " +
                                      std::to_string(item.Version));
            }
        } catch (...) {
            // The table is cleared and the flag lowered first, so that UnloadOne has only the
            // handle left to close. The exception then goes on to the caller, which records its
            // text.
            item.UnloadProc();
            st.Loaded = false;
            UnloadOne(index);
            throw;
        }
    }
    // Both hooks need the tables bound above. They also run when the library was loaded earlier,
    // so they have to stand being repeated.
    if (index == libAVUtil && InstallLog)
        GetLogger().InstallLibraryLog();
    if (index == libAVFormat)
        RegisterUnicodeProtocol();
}

bool TFFLoader::IsLoaded(int index) const {
    std::lock_guard lock(mutex_);
    return status_[index].Handle && status_[index].Loaded;
}

bool TFFLoader::AllLoaded(TLibrarySet set) const {
    if (set.empty())
        throw FFmpegException("AllLoaded: empty library set");
    for (int i = 0; i < LibraryCount; ++i)
        if (set.contains(i) && !IsLoaded(i))
            return false;
    return true;
}

// The table is reset before the handle is closed, so that it never points into unmapped code.
// dlclose gives up only this handle's reference; the library stays mapped while another one still
// depends on it. Unloading what is not loaded does nothing.
void TFFLoader::UnloadOne(int index) {
    std::lock_guard lock(mutex_);
    auto& st = status_[index];
    if (st.Loaded) {
        LibraryItems[index].UnloadProc();
        st.Loaded = false;
    }
    if (st.Handle) {
        dlclose(st.Handle);
        st.Handle = nullptr;
    }
}

void TFFLoader::UnloadLibrarySet(TLibrarySet set) {
    if (set.empty())
        throw FFmpegException("UnloadLibrarySet: empty library set");
    for (int i = 0; i < LibraryCount; ++i)
        if (set.contains(i))
            UnloadOne(i);
}

namespace {

// A symbol of a loaded library; a missing one that is not optional raises,
// naming what it is ("function", "variable").
void* Bind(void* handle, const char* kind, const char* name, const std::string& libraryFile, bool optional) {
    // Clears an older error, so that the message below belongs to this lookup.
    dlerror();
    void* p = dlsym(handle, name);
    if (!p && !optional)
        throw FFmpegException(std::string("Load ") + kind + " " + name + "@" + libraryFile +
                              " error: " + lastDlError());
    return p;
}

} // namespace

void* TFFLoader::LoadFunction(void* handle, const char* name, const std::string& libraryFile,
                              bool optional) {
    return Bind(handle, "function", name, libraryFile, optional);
}

void* TFFLoader::LoadVariable(void* handle, const char* name, const std::string& libraryFile,
                              bool optional) {
    return Bind(handle, "variable", name, libraryFile, optional);
}

void* TFFLoader::LoadModuleFrom(const std::string& folder, const std::string& fileName,
                                std::string& error) {
    std::string path = fileName;
    // A file found in the folder is opened by its path. Otherwise the bare name goes to dlopen,
    // which searches the system's usual places, so a folder lacking one library does not prevent
    // loading it.
    if (!folder.empty() && FileExistsW(IncludeTrailingDelimiter(folder) + fileName))
        path = ExpandFileNameW(IncludeTrailingDelimiter(folder) + fileName);
    // RTLD_NOW makes unresolved symbols fail here instead of at some later call; RTLD_LOCAL keeps
    // the library's symbols from resolving those of libraries opened afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        error = lastDlError();
    return handle;
}

void TFFLoader::CheckEngineLoaded() const {
    static const std::pair<int, const char*> checks[] = {
        {libAVCodec, "LibAVCodec not loaded."},
        {libAVFormat, "LibAVFormat not loaded."},
        {libAVUtil, "LibAVUtil not loaded."},
        {libSwScale, "LibSwScale not loaded."},
    };
    // The first missing library in the order of the list is the one named in the exception.
    for (const auto& [index, message] : checks)
        if (!IsLoaded(index))
            throw FFmpegException(message);
}

std::mutex& CodecLock() {
    // Created on first use, so it is ready even for code that runs during static initialisation.
    static std::mutex lock;
    return lock;
}

// The lock is a plain std::mutex: a CodecLocker must be destroyed on the thread that made it, and
// one thread must not nest two of them.
CodecLocker::CodecLocker() { lockPumping(CodecLock()); }
CodecLocker::~CodecLocker() { CodecLock().unlock(); }

} // namespace ffe
