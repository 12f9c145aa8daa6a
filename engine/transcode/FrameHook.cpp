/*
 * Loads shared-library plug-ins and passes pictures through them. SetVHook cuts an option text
 * into arguments, AddHook turns these into a configured entry at the end of a THookList, RunHooks
 * calls the entries for one picture and ReleaseHooks ends them. Loaded modules sit in one
 * process-wide map under a mutex, whereas a hook list has no lock of its own.
 */
#include "transcode/FrameHook.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>

#include "support/FFLoad.h"
#include "support/FFLog.h"
#include "support/FFmpegException.h"

namespace ffe {
namespace {

constexpr int MaxHookArguments = 63;

// Plug-in modules by absolute file name. A module is never closed: a hook
// list that outlives the list during program exit may still call Release.
struct ModuleList {
    std::mutex mutex;
    std::map<std::string, void*> byName;
};

ModuleList& modules() {
    static ModuleList list;
    return list;
}

// Through the library log, as the libraries' own messages; the texts may hold
// a file name, so they are never used as a format.
void logError(const char* format, const char* text) {
    if (lavu.av_log)
        lavu.av_log(nullptr, AV_LOG_ERROR, format, text);
    else
        GetLogger().LogFmt(nullptr, llError, format, text);
}

// A bare name means the file in the current directory, never a search of
// the system's library folders.
std::string moduleFileName(const char* name) {
    // The absolute path holds a slash, so dlopen does no search; normalising gives "./a.so" and
    // "a.so" the same map key.
    return std::filesystem::absolute(name).lexically_normal().string();
}

void* loadModule(const char* name) {
    const std::string file = moduleFileName(name);
    auto& list = modules();
    // Held across dlopen, so two threads asking for one file cannot both load and insert it.
    std::lock_guard lock(list.mutex);
    if (auto it = list.byName.find(file); it != list.byName.end())
        return it->second;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        logError("%s\n", why ? why : file.c_str());
        return nullptr;
    }
    list.byName.emplace(file, handle);
    return handle;
}

template <typename Fn> Fn* entryPoint(void* module, const char* name) {
    return reinterpret_cast<Fn*>(dlsym(module, name));
}

} // namespace

THookList::~THookList() { ReleaseHooks(*this); }

THookList& THookList::operator=(THookList&& other) noexcept {
    if (this != &other) {
        // Replacing the vector alone would drop the present contexts without their Release calls.
        ReleaseHooks(*this);
        Entries = std::move(other.Entries);
        other.Entries.clear();
    }
    return *this;
}

int AddHook(THookList& hooks, int argc, char* argv[]) {
    if (argc <= 0)
        return AVERROR(ENOENT);
    void* module = loadModule(argv[0]);
    if (!module)
        return AVERROR(EPERM);
    THookEntry entry;
    entry.Configure = entryPoint<FrameHookConfigureFn>(module, "Configure");
    entry.Process = entryPoint<FrameHookProcessFn>(module, "Process");
    entry.Release = entryPoint<FrameHookReleaseFn>(module, "Release");
    if (!entry.Process) {
        logError("Failed to find Process entrypoint in %s\n", argv[0]);
        return AVERROR(ENOENT);
    }
    // Without Configure a plug-in is accepted only when its name stands alone; Context then stays
    // null.
    if (!entry.Configure && argc > 1) {
        logError("Failed to find Configure entrypoint in %s\n", argv[0]);
        return AVERROR(ENOENT);
    }
    if (entry.Configure && entry.Configure(&entry.Context, argc, argv) != 0) {
        logError("Failed to Configure %s\n", argv[0]);
        return AVERROR(EINVAL);
    }
    try {
        // The vector allocates before it moves the entry, so after bad_alloc the entry is still
        // whole and its context can be released.
        hooks.Entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        if (entry.Release)
            entry.Release(entry.Context);
        return AVERROR(ENOMEM);
    }
    return 0;
}

void RunHooks(const THookList& hooks, FrameHookPicture* picture, AVPixelFormat format, int width,
              int height, int64_t pts) {
    for (const auto& entry : hooks.Entries)
        entry.Process(entry.Context, picture, format, width, height, pts);
}

void ReleaseHooks(THookList& hooks) {
    // Release runs before clear, while each entry's argument text still exists.
    for (auto& entry : hooks.Entries)
        if (entry.Release)
            entry.Release(entry.Context);
    hooks.Entries.clear();
}

void SetVHook(THookList& hooks, bool& useHooks, const std::string& text) {
    auto arguments = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(arguments.get(), text.c_str(), text.size() + 1);
    // With "|" blanks stay inside a part: "a.so|my text" gives "a.so" and "my text". strtok_r
    // skips empty parts, so "a.so||x" gives two, and an empty text gives argc 0, which AddHook
    // refuses.
    const char* separator = text.find('|') != std::string::npos ? "|" : " ";
    // The extra slot keeps a null pointer after the last argument, even with 63 parts.
    char* argv[MaxHookArguments + 1] = {};
    int argc = 0;
    char* rest = nullptr;
    for (char* token = strtok_r(arguments.get(), separator, &rest);
         token && argc < MaxHookArguments; token = strtok_r(nullptr, separator, &rest))
        argv[argc++] = token;
    if (AddHook(hooks, argc, argv) != 0)
        throw FFmpegException("Failed to add video hook function: " + text);
    // The argv strings point into this buffer, and moving the owner leaves the characters in
    // place. The argv array itself ends with this call.
    hooks.Entries.back().Arguments = std::move(arguments);
    useHooks = true;
}

} // namespace ffe
