/*
 * Wraps the engine's decoder as an IInspector and gathers what it tells about an opened source
 * into a TSourceFacts. A caller gets an inspector from the factory, opens a file with it, and then
 * passes it to SourceFactsOf, which works through the interface alone and so takes scripted
 * inspectors too.
 */
#include "IInspector.h"

#include "UnitNamedControls.h"
#include "UnitTools.h"

namespace {

class TEngineInspector final : public IInspector {
public:
    bool OpenFile(const std::string& fileName, const std::string& formatName) override {
        return decoder_.OpenFile(fileName, formatName);
    }
    std::string GetFileInfoText() override { return decoder_.GetFileInfoText(); }
    // The engine fills a structure passed by reference; the interface returns it by value, so the
    // caller holds its own copy.
    ffe::TFileStreamInfo GetFileStreamInfo() override {
        ffe::TFileStreamInfo info;
        decoder_.GetFileStreamInfo(info);
        return info;
    }
    int VideoStreamCount() const override { return decoder_.VideoStreamCount; }
    int FirstVideoWidth() const override { return decoder_.FirstVideoWidth; }
    int FirstVideoHeight() const override { return decoder_.FirstVideoHeight; }
    bool DecodeNextFrame(int streamIndex) override { return decoder_.DecodeNextFrame(streamIndex); }
    bool CopyToBitmap(ffe::Bitmap& bitmap) override { return decoder_.CopyToBitmap(bitmap); }
    std::string LastError() const override { return decoder_.LastError(); }
    std::string FormatName() const override { return decoder_.FormatName(); }
    std::string GetFileName() override { return decoder_.GetFileName(); }

private:
    ffe::TFFDecoder decoder_;
};

} // namespace

TInspectorFactory EngineInspectorFactory() {
    // Every call makes a new inspector with its own decoder, so sources opened through different
    // ones share no decoder.
    return [] { return std::make_unique<TEngineInspector>(); };
}

TSourceFacts SourceFactsOf(IInspector& inspector) {
    TSourceFacts source;
    source.Path = inspector.GetFileName();
    // Path keeps the file's name as the inspector gives it, while FileName is the text for
    // display; the two must not be swapped, since the display form need not lead back to the file.
    source.FileName = TPFTools::DisplayName(QByteArray::fromStdString(source.Path));
    source.FormatName = FromEngine(inspector.FormatName());
    source.InfoText = FromEngine(inspector.GetFileInfoText());
    source.Duration = inspector.GetFileStreamInfo().Duration;
    source.VideoStreamCount = inspector.VideoStreamCount();
    source.FirstVideoWidth = inspector.FirstVideoWidth();
    source.FirstVideoHeight = inspector.FirstVideoHeight();
    return source;
}
