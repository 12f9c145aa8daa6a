/* Frame-hook plug-ins: shared libraries that see every decoded picture of a
 * task ("vhook" option).
 *
 * The first part is the plug-in interface and compiles as C, so that a
 * plug-in includes this header alone. A plug-in exports, with C linkage:
 *   int  Configure(void** context, int argc, char* argv[]);   0 on success
 *   void Process(void* context, FrameHookPicture* picture, enum AVPixelFormat
 *                format, int width, int height, int64_t pts);  required
 *   void Release(void* context);                                optional
 * argv[0] is the plug-in's own file name; pts is in microseconds. The
 * picture's planes may be changed in place; format is the decoder's pixel
 * format, numbered as the installed library numbers it.
 */
#ifndef RMCONV_FRAMEHOOK_H
#define RMCONV_FRAMEHOOK_H

#include <stdint.h>

#include <libavutil/pixfmt.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FrameHookPicture {
    uint8_t* data[4];
    int linesize[4];
} FrameHookPicture;

typedef int FrameHookConfigureFn(void** context, int argc, char* argv[]);
typedef void FrameHookProcessFn(void* context, FrameHookPicture* picture,
                                enum AVPixelFormat format, int width, int height, int64_t pts);
typedef void FrameHookReleaseFn(void* context);

#ifdef __cplusplus
}

#include <memory>
#include <string>
#include <vector>

namespace ffe {

// One added plug-in of a task.
struct THookEntry {
    FrameHookConfigureFn* Configure = nullptr;
    FrameHookProcessFn* Process = nullptr;
    FrameHookReleaseFn* Release = nullptr; // may be missing
    void* Context = nullptr;               // set by Configure
    // The argument text the entry was configured with: a plug-in may keep the
    // argv pointers it was given for as long as it lives.
    std::unique_ptr<char[]> Arguments;
};

// A task's plug-ins in the order added; releases them when it goes.
class THookList {
public:
    THookList() = default;
    ~THookList();
    THookList(const THookList&) = delete;
    THookList& operator=(const THookList&) = delete;
    THookList(THookList&&) noexcept = default;
    THookList& operator=(THookList&&) noexcept;

    bool empty() const { return Entries.empty(); }
    std::size_t size() const { return Entries.size(); }

    std::vector<THookEntry> Entries;
};

// Loads argv[0] (once per process: the module stays loaded until the program
// ends), configures it with argc and argv and appends it to hooks. A name
// without a folder is the file of that name in the current directory. Returns
// 0, or a negative library error code with the reason logged:
//   AVERROR(ENOENT) no arguments, no Process, or no Configure for arguments
//   AVERROR(EPERM)  the library cannot be loaded
//   AVERROR(ENOMEM) out of memory
//   AVERROR(EINVAL) Configure failed
int AddHook(THookList& hooks, int argc, char* argv[]);

// Calls Process of every entry, in list order (on the task's worker).
void RunHooks(const THookList& hooks, FrameHookPicture* picture, AVPixelFormat format, int width,
              int height, int64_t pts);

// Release(Context) of every entry that has one; the list becomes empty.
void ReleaseHooks(THookList& hooks);

// The "vhook" option: text is the plug-in's command line, its parts joined by
// "|" when it holds one, else by blanks (at most 63 parts are taken). Adds the
// plug-in and sets useHooks; raises FFmpegException "Failed to add video hook
// function: " + text when it cannot be added.
void SetVHook(THookList& hooks, bool& useHooks, const std::string& text);

} // namespace ffe

#endif /* __cplusplus */
#endif /* RMCONV_FRAMEHOOK_H */
