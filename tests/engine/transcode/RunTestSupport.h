// Helpers of the run tests: a task configured from option steps, a scratch
// folder, and a probe that reads an output back through the engine's tables.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "support/FFLoad.h"
#include "transcode/FFmpeg.h"

namespace runtest {

// ("i", file) opens an input, ("o", file) creates an output, ("join", file)
// creates the joined output; anything else is an option.
using Steps = std::vector<std::pair<std::string, std::string>>;

inline void Configure(ffe::TCustomFFmpeg& task, const Steps& steps) {
    task.ResetState();
    for (const auto& [name, value] : steps) {
        if (name == "i")
            task.AddInputFile(value);
        else if (name == "o" || name == "join")
            task.AddOutputFile(value, name == "join");
        else
            task.SetOption(name, value);
    }
}

// A fresh folder per test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("rmconv_run_" + std::to_string(::getpid()) + "_" +
                 std::string(info->test_suite_name()) + "_" + info->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A test with a scratch folder, a task and its progress reports.
class RunFixture : public ::testing::Test {
protected:
    void SetUp() override { testsupport::LoadEngine(); }

    // Runs the task on the caller to its end.
    void RunTask(const Steps& steps) {
        Configure(task, steps);
        if (HasFatalFailure())
            return;
        task.Start(false);
        ASSERT_TRUE(task.Finished());
    }
    // Every report from now on, one after each packet.
    void RecordProgress() {
        task.ProgressIntervalUs = 0;
        task.SetProgressProc(
            [this](ffe::TCustomFFmpeg&, const ffe::TRunProgress& p) { reports.push_back(p); });
    }

    ScratchDir dir;
    ffe::TFFmpeg task;
    std::vector<ffe::TRunProgress> reports;
};

struct ProbeResult {
    bool opened = false;
    bool readError = false; // a read ended with something other than the end of file
    std::map<AVMediaType, int> packets;
    std::map<AVMediaType, std::string> codecs;
    double duration = 0;          // seconds, the container's
    double firstVideoPts = -1;    // seconds
};

// A file opened and probed; null when it does not open or probe.
inline ffe::InputFormatPtr OpenProbed(const std::string& file) {
    AVFormatContext* ic = nullptr;
    if (ffe::lavf.avformat_open_input(&ic, file.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    ffe::InputFormatPtr owner(ic);
    if (ffe::lavf.avformat_find_stream_info(ic, nullptr) < 0)
        return nullptr;
    return owner;
}

inline ProbeResult Probe(const std::string& file) {
    using namespace ffe;
    ProbeResult result;
    const InputFormatPtr owner = OpenProbed(file);
    if (!owner)
        return result;
    AVFormatContext* ic = owner.get();
    result.opened = true;
    result.duration = ic->duration > 0 ? ic->duration / 1e6 : 0;
    for (unsigned s = 0; s < ic->nb_streams; ++s)
        result.codecs[ic->streams[s]->codecpar->codec_type] =
            lavc.avcodec_get_name(ic->streams[s]->codecpar->codec_id);
    AVPacket* packet = lavc.av_packet_alloc();
    int r;
    while ((r = lavf.av_read_frame(ic, packet)) >= 0) {
        const AVStream* st = ic->streams[packet->stream_index];
        const AVMediaType type = st->codecpar->codec_type;
        ++result.packets[type];
        if (type == AVMEDIA_TYPE_VIDEO && packet->pts != AV_NOPTS_VALUE && result.firstVideoPts < 0)
            result.firstVideoPts = packet->pts * av_q2d(st->time_base);
        lavc.av_packet_unref(packet);
    }
    result.readError = r != AVERROR_EOF;
    lavc.av_packet_free(&packet);
    return result;
}

} // namespace runtest
