// librmconv-watermark.so: the watermark's drawing with Qt Gui, for the
// command line (see WaterMarkDrawing.h). Fonts need a GUI application; it
// is made offscreen, so no display is used.
#include <QGuiApplication>

#include <cstdlib>
#include <memory>

#include "UnitWaterMark.h"
#include "WaterMarkDrawing.h"

namespace {

struct TOpenMark {
    std::unique_ptr<QGuiApplication> gui; // when this library made it
    TWaterMarkSnapshot mark;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* rmconv_watermark_open(const TWarterMarkEft* mark) {
    auto open = std::make_unique<TOpenMark>();
    if (!QGuiApplication::instance()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "rmconv-cli";
        static char* argv[] = {name, nullptr};
        open->gui = std::make_unique<QGuiApplication>(argc, argv);
    }
    // Copied before any task starts: the workers read only the copy.
    open->mark = WaterMarkSnapshot(*mark);
    return open.release();
}

extern "C" __attribute__((visibility("default"))) void rmconv_watermark_draw(void* mark, ffe::THookInfo* hook) {
    QImage image = hook->Bitmap ? HookImage(*hook->Bitmap) : QImage();
    if (image.isNull()) {
        hook->Update = false;
        return;
    }
    DrawWaterMark(image, static_cast<TOpenMark*>(mark)->mark);
}

extern "C" __attribute__((visibility("default"))) void rmconv_watermark_close(void* mark) {
    delete static_cast<TOpenMark*>(mark);
}
