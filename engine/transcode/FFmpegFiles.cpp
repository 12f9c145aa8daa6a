// Input and output files of a task: opening and probing inputs, creating
// outputs and their streams.
#include <filesystem>
#include <system_error>

#include "support/FFLog.h"
#include "support/MyUtils.h"
#include "support/UnicodeProtocol.h"
#include "transcode/FFmpeg.h"

namespace ffe {

void OutputFormatDeleter::operator()(AVFormatContext* p) const {
    const bool writesFile = p->oformat && !(p->oformat->flags & AVFMT_NOFILE);
    if (writesFile && p->pb) {
        lavf.avio_closep(&p->pb);
        const std::string name = FromLibraryName(p->url ? p->url : "");
        if (!name.empty() && FileSizeW(name) == 0) {
            std::error_code ec;
            std::filesystem::remove(name, ec);
        }
    }
    lavf.avformat_free_context(p);
}

DictionaryPtr CopyDictionary(const AVDictionary* source) {
    AVDictionary* copy = nullptr;
    if (source)
        lavu.av_dict_copy(&copy, source, 0);
    return DictionaryPtr(copy);
}

double TCustomFFmpeg::TsScale(int file, int stream) const {
    if (file < 0 || stream < 0 || file >= static_cast<int>(InputTsScale.size()))
        return 0;
    const auto& scales = InputTsScale[file];
    return stream < static_cast<int>(scales.size()) ? scales[stream] : 0;
}

TOutputFile& TCustomFFmpeg::OutputRecord(const AVFormatContext* output) {
    for (auto& record : OutputFileRecords)
        if (record.Context.get() == output)
            return record;
    throw FFmpegException("Output file is not part of this task");
}

} // namespace ffe
