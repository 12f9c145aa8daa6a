// The watermark's drawing for rmconv-cli --profile --watermark. It needs Qt
// Gui (fonts, a painter), which the command line does not link so that a
// machine that only converts needs no display libraries: the drawing is a
// library of its own, installed with the window and loaded when a watermark
// is asked for.
#pragma once

#include <memory>
#include <string>

#include "EntyWaterMarkEft.h"
#include "encoder/FFEncode.h"

namespace cli {

// The library's entry points, by these names.
extern "C" {
// A copy of mark to draw (the font settled); the first one makes what
// fonts need. nullptr when it cannot.
using WaterMarkOpenProc = void* (*)(const TWarterMarkEft* mark);
// Draws the text into the hook's picture; any thread may draw.
using WaterMarkDrawProc = void (*)(void* mark, ffe::THookInfo* hook);
using WaterMarkCloseProc = void (*)(void* mark);
}

class WaterMarkDrawing {
  public:
    // Loads the library beside the program's engine; raises
    // std::runtime_error saying what is missing.
    explicit WaterMarkDrawing(const TWarterMarkEft& mark);
    ~WaterMarkDrawing();
    WaterMarkDrawing(const WaterMarkDrawing&) = delete;
    WaterMarkDrawing& operator=(const WaterMarkDrawing&) = delete;

    void Draw(ffe::THookInfo& hook) const { draw_(mark_, &hook); }

  private:
    void* library_ = nullptr;
    WaterMarkDrawProc draw_ = nullptr;
    WaterMarkCloseProc close_ = nullptr;
    void* mark_ = nullptr;
};

} // namespace cli
