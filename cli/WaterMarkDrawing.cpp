#include "WaterMarkDrawing.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

#include "support/FFLoad.h"

namespace cli {

namespace {

// Installed beside the engine library.
constexpr const char* LibraryName = "librmconv-watermark.so";

// The engine's folder, from where a function of it was loaded: the program's
// run path would do as well, but not through a sanitizer's dlopen, which
// looks from the sanitizer's library instead.
std::string LibraryPath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ffe::ErrorString), &info) == 0 || !info.dli_fname)
        return LibraryName;
    return (std::filesystem::path(info.dli_fname).parent_path() / LibraryName).string();
}

} // namespace

WaterMarkDrawing::WaterMarkDrawing(const TWarterMarkEft& mark) {
    library_ = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_)
        throw std::runtime_error(std::string("--watermark needs the drawing library of the rmconv package (") +
                                 ::dlerror() + ")");
    const auto open = reinterpret_cast<WaterMarkOpenProc>(::dlsym(library_, "rmconv_watermark_open"));
    draw_ = reinterpret_cast<WaterMarkDrawProc>(::dlsym(library_, "rmconv_watermark_draw"));
    close_ = reinterpret_cast<WaterMarkCloseProc>(::dlsym(library_, "rmconv_watermark_close"));
    mark_ = open && draw_ && close_ ? open(&mark) : nullptr;
    if (!mark_) {
        ::dlclose(library_);
        throw std::runtime_error(std::string("--watermark: ") + LibraryName + " cannot draw here");
    }
}

WaterMarkDrawing::~WaterMarkDrawing() {
    close_(mark_);
    // Not unloaded: Qt keeps threads and handlers of its own until the end.
}

} // namespace cli
