/*
 * Binds the media libraries for the process, then takes each input through opening, describing,
 * decoding and copying to a bitmap. A stage that fails ends the run, and the depth reached becomes
 * the result. No decoder outlives its call, so inputs share only the loaded libraries.
 */
#include "InspectorFuzz.h"

#include "FuzzIO.h"
#include "inspector/FFDecode.h"
#include "support/FFLoad.h"
#include "support/FFLog.h"
#include "support/MainThread.h"

namespace fuzz {
namespace {

constexpr int64_t StepTimeoutUs = 3000000;

bool DescribeAndDecode(ffe::TFFDecoder& decoder) {
    ffe::TFileStreamInfo info;
    decoder.GetFileStreamInfo(info);
    decoder.GetFileInfoText();
    if (decoder.SelectVideoStream(-1) < 0 || !decoder.DecodeNextFrame())
        return false;
    ffe::Bitmap bitmap;
    decoder.CopyToBitmap(bitmap);
    return true;
}

} // namespace

bool LoadEngine(std::string& error) {
    ffe::MainThread::ensureInstalled();
    auto& loader = ffe::TFFLoader::Instance();
    if (!loader.LoadLibrarySet(ffe::EngineLibraries)) {
        error = loader.GetLastLoadError();
        return false;
    }
    ffe::GetLogger().SetLogLevel(ffe::llError);
    return true;
}

int RunInput(const uint8_t* data, std::size_t size) {
    MemoryFile file{data, static_cast<int64_t>(size)};
    IoPtr io = OpenReader(file);
    if (!io)
        return 0;
    // Declared after file and io, so it is destroyed first, while the context it reads through
    // still exists.
    ffe::TFFDecoder decoder;
    decoder.OpenTimeoutUs = StepTimeoutUs;
    decoder.DecodeTimeoutUs = StepTimeoutUs;
    if (!decoder.OpenIO(io.get(), "fuzz-input"))
        return 0;
    return DescribeAndDecode(decoder) ? 2 : 1;
}

} // namespace fuzz
