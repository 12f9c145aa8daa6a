// What a conversion row needs of the media inspector, so that rows can be
// made from scripted sources in tests. The program's implementation wraps
// the engine's TFFDecoder.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "inspector/Bitmap.h"
#include "UnitOptionBuilder.h"
#include "inspector/FFDecode.h"

class IInspector {
public:
    virtual ~IInspector() = default;

    virtual bool OpenFile(const std::string& fileName, const std::string& formatName = "") = 0;
    // Lines ended by CR LF.
    virtual std::string GetFileInfoText() = 0;
    virtual ffe::TFileStreamInfo GetFileStreamInfo() = 0;
    virtual int VideoStreamCount() const = 0;
    // The first video stream's picture size; -1 when unknown.
    virtual int FirstVideoWidth() const = 0;
    virtual int FirstVideoHeight() const = 0;
    virtual bool DecodeNextFrame(int streamIndex = -1) = 0;
    virtual bool CopyToBitmap(ffe::Bitmap& bitmap) = 0;
    virtual std::string LastError() const = 0;
    // The format forced when the file was opened; empty when probed.
    virtual std::string FormatName() const = 0;
    virtual std::string GetFileName() = 0;
};

// What the option builder reads off an opened source.
TSourceFacts SourceFactsOf(IInspector& inspector);

using TInspectorFactory = std::function<std::unique_ptr<IInspector>()>;

// Inspectors over the engine's TFFDecoder.
TInspectorFactory EngineInspectorFactory();
