// A freshly reset task with its log captured, for the option and file tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "support/FFLog.h"
#include "transcode/FFmpeg.h"

namespace optionstest {

// Loads the engine before each test, gathers its log in a list the fixture holds and resets the
// task, so that a test can set options or open files and then check both the failure text and the
// logged lines. The failure helpers share one wrapper that turns an engine exception into its
// message. The log callback and the log queries use the same list under one mutex. The callback
// captures the fixture itself, so it is removed in teardown, before the list it writes to is
// destroyed.
class TaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::LoadEngine();
        auto& logger = ffe::GetLogger();
        logger.TriggerEventInMainThread = false;
        logger.SetLogLevel(ffe::llDebug);
        logger.SetOnLog([this](const void*, unsigned, ffe::TLogLevel level, const std::string& msg) {
            std::lock_guard lock(logMutex);
            log.emplace_back(level, msg);
        });
        // The callback is installed before the reset, so whatever the reset logs is captured too.
        task.ResetState();
    }
    void TearDown() override { ffe::GetLogger().SetOnLog(nullptr); }

    // True when a line containing text was logged at level.
    bool Logged(ffe::TLogLevel level, const std::string& text) {
        std::lock_guard lock(logMutex);
        return std::any_of(log.begin(), log.end(), [&](const auto& line) {
            return line.first == level && line.second.find(text) != std::string::npos;
        });
    }
    bool Logged(const std::string& text) {
        std::lock_guard lock(logMutex);
        return std::any_of(log.begin(), log.end(),
                           [&](const auto& line) { return line.second.find(text) != std::string::npos; });
    }

    // The message the call raises, or "" when it succeeds.
    template <class Call> static std::string FailureOf(Call call) {
        // Only the engine's own exception type becomes text. Any other exception passes through to
        // the test framework and fails the test.
        try {
            call();
        } catch (const ffe::FFmpegException& e) {
            return e.what();
        }
        return {};
    }
    std::string Failure(const std::string& name, const std::string& value) {
        return FailureOf([&] { task.SetOption(name, value); });
    }
    std::string InputFailure(const std::string& file) {
        return FailureOf([&] { task.AddInputFile(file); });
    }
    std::string OutputFailure(const std::string& file, bool join = false) {
        return FailureOf([&] { task.AddOutputFile(file, join); });
    }

    // What the last video stream opened shows once decoded; the options keep
    // only what was asked.
    ffe::TSourceVideo LastVideoSource() {
        // Walks from the newest entry back. The index is tested before it is decremented, so with
        // two entries the body sees 1, then 0, and the unsigned value never wraps inside the loop.
        for (auto k = task.Options.InputCodecs.size(); k-- > 0;) {
            const auto& entry = task.Options.InputCodecs[k];
            AVFormatContext* input = task.Options.InputFiles[entry.FileIndex].get();
            AVStream* st = input->streams[entry.StreamIndex];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && entry.Decoder)
                return ffe::SourceVideo(input, st, entry.Decoder.get());
        }
        // A non-fatal failure, because a fatal one cannot be used in a function that returns a
        // value.
        ADD_FAILURE() << "no video stream opened";
        return {};
    }

    int64_t CodecOption(int slot, const char* name) {
        int64_t value = 0;
        // Search flags of 0 look only at the context itself, not at its child objects. An unknown
        // name records a failure and gives 0.
        EXPECT_GE(ffe::lavu.av_opt_get_int(task.OptionContexts.Codec[slot].get(), name, 0, &value), 0);
        return value;
    }

    std::string Dict(const AVDictionary* dict, const char* key) {
        // A missing key gives null, so an absent entry and an empty one both read as "".
        const AVDictionaryEntry* e = ffe::lavu.av_dict_get(dict, key, nullptr, 0);
        return e ? e->value : "";
    }

    ffe::TFFmpeg task;
    std::mutex logMutex;
    std::vector<std::pair<ffe::TLogLevel, std::string>> log;
};

} // namespace optionstest
