#include "OptionValues.h"

#include <exception>
#include <filesystem>
#include <string>

#include "TaskArguments.h"
#include "encoder/FFEncodeOptions.h"
#include "support/FFLog.h"
#include "transcode/FFmpeg.h"

namespace cli {

namespace {

// A library line without the "[name @ 0x...]" of the object that logged it.
std::string WithoutSender(const std::string& line) {
    const auto end = line.find(']');
    if (line.empty() || line[0] != '[' || end == std::string::npos || line.find(" @ ") > end)
        return line;
    const auto text = line.find_first_not_of(' ', end + 1);
    return text == std::string::npos ? std::string() : line.substr(text);
}

// While one lives, the engine's and the libraries' lines are not shown but
// the last error is kept: a library option given a value it refuses is set
// aside by the task with no more than such a line.
class ErrorLines {
  public:
    ErrorLines() : level_(ffe::GetLogger().LogLevel()) {
        ffe::GetLogger().SetOnLogLine([this](const ffe::TLogLine& line) {
            if (line.Level <= ffe::llError)
                last_ = WithoutSender(line.Message);
        });
    }
    ~ErrorLines() {
        auto& logger = ffe::GetLogger();
        logger.SetOnLogLine(nullptr); // the batch sets its own when it runs
        logger.SetLogLevel(level_);
    }
    ErrorLines(const ErrorLines&) = delete;
    ErrorLines& operator=(const ErrorLines&) = delete;

    // Before each call: a -loglevel the call before applied hides no error.
    void Start() {
        last_.clear();
        ffe::GetLogger().SetLogLevel(ffe::llError);
    }
    const std::string& Last() const { return last_; }

  private:
    const ffe::TLogLevel level_;
    std::string last_;
};

// A task of no file, given the calls the encoder makes from a task's
// records; a call it refuses is a usage error naming the words typed.
//
// What it cannot judge is left to the task: the options that add a stream
// to the output just created (-newvideo, -newaudio, -newsubtitle) are
// applied by the encoder only once that output exists, which a task of no
// file never reaches. The others need no file to judge their value: -map
// and -map_meta_data read indexes whose streams set-up looks for, and
// -target without a norm guesses it from the inputs opened, of which there
// are none here, so only its type is judged. What the handlers only keep
// (an encoder's name, a filter graph, a codec's own option before its codec
// is named) the libraries judge when the task opens the codec or builds
// the graph, and a task that fails there says so in its failed line.
class ScratchTask final : public ffe::IOptionSink {
  public:
    ScratchTask(ErrorLines& errors, const TypedWords& typed) : errors_(errors), typed_(typed) {
        task_.ResetState();
    }

    void SetOption(const std::string& name, const std::string& value) override {
        Judge(name, value, [&] { task_.SetOption(name, value); });
    }
    bool SetDefaultOptionInt(const std::string& name, int value) override {
        bool set = false;
        Judge(name, std::to_string(value), [&] { set = task_.SetDefaultOptionInt(name, value); });
        return set;
    }
    void ApplyTarget(const std::string& type, const std::string& norm,
                     const std::string& fallbackNorm) override {
        Judge("target", type, [&] { task_.ApplyTarget(type, norm, fallbackNorm); });
    }
    void SetTotalDuration(int64_t microseconds) override { task_.TotalDuration = microseconds; }
    void SetRecordingTimestamp(int64_t seconds) override { task_.Options.RecTimestamp = seconds; }

    void JudgeInputFormat() {
        const std::string wanted = task_.Options.FileFormat;
        if (!wanted.empty())
            Judge("f", wanted, [&] { ffe::TCustomFFmpeg::InputFormat(wanted); });
    }
    void JudgeOutputFormat(const std::string& file) {
        const std::string wanted = task_.Options.FileFormat;
        if (!wanted.empty()) {
            Judge("f", wanted, [&] { ffe::TCustomFFmpeg::OutputFormat(wanted, file); });
            return;
        }
        try {
            ffe::TCustomFFmpeg::OutputFormat({}, file);
        } catch (const std::exception&) {
            throw UsageError("output '" + file +
                             "': no format is known for this name (end it in .mp4, .mkv, ... or "
                             "give -f FORMAT)");
        }
    }

  private:
    template <typename Call>
    void Judge(const std::string& name, const std::string& value, Call call) {
        errors_.Start();
        std::string reason;
        try {
            call();
        } catch (const std::exception& e) {
            reason = e.what();
        }
        if (reason.empty())
            reason = errors_.Last();
        if (reason.empty())
            return;
        const auto typed = typed_.find(name + "=" + value);
        const std::string words = typed != typed_.end() ? typed->second
                                  : value.empty()       ? "-" + name
                                                        : "-" + name + " " + value;
        throw UsageError(words + ": " + reason);
    }

    ErrorLines& errors_;
    const TypedWords& typed_;
    ffe::TFFmpeg task_;
};

} // namespace

void OptionValueCheck::Check(const PreparedTask& task, const TypedWords& typed) {
    NeedEngineLibraries();
    ErrorLines errors;
    if (checked_.insert("<" + task.in.ExtOptions).second) {
        ScratchTask input(errors, typed);
        ffe::ApplyInputOptions(input, task.in);
        input.JudgeInputFormat();
    }
    for (const auto& out : task.outputs) {
        // The format an output's name tells is in its extension.
        const std::string extension = std::filesystem::path(out.FileName).extension().string();
        if (!checked_.insert(">" + extension + ">" + out.ExtOptions).second)
            continue;
        ScratchTask output(errors, typed);
        ffe::TDefaultsList defaults;
        try {
            ffe::ApplyOutputOptions(output, out, defaults);
        } catch (const ffe::FFmpegException& e) { // a library value the task refused
            throw UsageError(e.what());
        }
        output.JudgeOutputFormat(out.FileName);
    }
}

} // namespace cli
