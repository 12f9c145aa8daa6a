#include "WaterMarkDrawing.h"

#include <dlfcn.h>

#include <stdexcept>

namespace cli {

namespace {

// Found where the program's own libraries are (its run path).
constexpr const char* LibraryName = "librmconv-watermark.so";

} // namespace

WaterMarkDrawing::WaterMarkDrawing(const TWarterMarkEft& mark) {
    library_ = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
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
