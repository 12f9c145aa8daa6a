// Owning handles and the file and stream records of a transcoding task.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/FFLoad.h"
#include "support/FFPtr.h"
#include "support/WorkingFile.h"
#include "transcode/FFmpegGeometry.h"

namespace ffe {

// A copy of a dictionary (for calls that consume or rewrite theirs).
DictionaryPtr CopyDictionary(const AVDictionary* source);

// What a video stream of an input shows once decoded (a reduced decoding
// included): what an output takes where its options ask nothing.
struct TSourceVideo {
    int Width = 0, Height = 0;
    float Aspect = 0; // of the display
    AVRational Rate{0, 0};
};
TSourceVideo SourceVideo(AVFormatContext* input, AVStream* st, const AVCodecContext* dec);
// The sample aspect ratio that gives the display aspect at the frame size.
AVRational SampleAspect(float displayAspect, int width, int height);

// "map" file.stream[:syncfile.syncstream]
struct TStreamMap {
    int FileIndex = 0;
    int StreamIndex = 0;
    int SyncFileIndex = 0;
    int SyncStreamIndex = 0;
};

// "map_meta_data" outfile:infile
struct TMetaDataMap {
    int OutFile = 0;
    int InFile = 0;
};

// One entry per stream of every input, in order over all inputs (entry k is
// input stream k, data streams and attachments included, with no decoder).
struct TInputCodec {
    int FileIndex = 0;
    int StreamIndex = 0;
    const AVCodec* Codec = nullptr; // the decoder forced by name, else the default one
    CodecContextPtr Decoder;        // parameters and decoding options applied, not opened
};

// One entry per created output stream, copied or encoded, over all outputs in
// creation order.
struct TOutputCodec {
    AVFormatContext* File = nullptr;
    AVStream* Stream = nullptr;
    bool StreamCopy = false;
    const AVCodec* Codec = nullptr; // encoder; null for a copied stream
    CodecContextPtr Encoder;        // what the options asked, not opened; 0 / none: the source's
    TAskedGeometry Asked;           // its picture as asked; the bands are read at set-up
    // Private options of the encoder (handed to avcodec_open2).
    DictionaryPtr CodecOptions;
    // Bitstream filter names, created when the transcode is set up.
    std::vector<std::string> BitstreamFilters;
};

// One created output container. In join mode several OutputFiles entries point
// at the same record's context. A file that stayed empty is removed with its
// record, so a failed or stopped task leaves nothing behind.
struct TOutputFile {
    TOutputFile() = default;
    TOutputFile(TOutputFile&&) noexcept = default;
    TOutputFile& operator=(TOutputFile&&) = delete;
    ~TOutputFile();

    // Where a local file is written until it is whole; outlives Context,
    // which closes the library's handle on it.
    std::unique_ptr<TWorkingFile> Working;
    bool Replace = true; // the final name replaces a file that is there
    OutputFormatPtr Context;
    std::string FileName;
    // Private options of the muxer (handed to avformat_write_header).
    DictionaryPtr HeaderOptions;
};

// The library contexts that collect the options the task does not know itself.
struct TOptionContexts {
    // What SetDefaultOption has set: the option's name and the context that took it.
    std::vector<std::pair<std::string, const void*>> SetOptionNames;
    CodecContextPtr Codec[5];                // video, audio, data, subtitle, attachment
    InputFormatPtr Format;
    SwsContextPtr Scaler;
};

} // namespace ffe
