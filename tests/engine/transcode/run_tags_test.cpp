// The source's tags (title, author, copyright, and each stream's own) in the
// output, as the source has them, unless the task says otherwise.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "RunTestSupport.h"
#include "TestSupport.h"
#include "transcode/FFmpeg.h"

namespace {

using runtest::Steps;
using testsupport::Fixture;
using testsupport::Media;

using TagsRun = runtest::RunFixture;

// Each format names some tags its own way ("author" is an artist in MP3,
// Matroska writes keys in capitals): the values are what must be there.
std::set<std::string> Values(const AVDictionary* tags) {
    std::set<std::string> out;
    const AVDictionaryEntry* e = nullptr;
    while ((e = ffe::lavu.av_dict_get(tags, "", e, AV_DICT_IGNORE_SUFFIX)))
        out.insert(e->value);
    return out;
}

std::string Tag(const AVDictionary* tags, const char* key) {
    const AVDictionaryEntry* e = ffe::lavu.av_dict_get(tags, key, nullptr, 0);
    return e ? e->value : "(none)";
}

TEST_F(TagsRun, TheFirstInputsTagsGoToEachOutputUnlessTheTaskGivesItsOwn) {
    const auto ra = runtest::OpenProbed(Media("test01.ra"));
    ASSERT_TRUE(ra);
    const std::string raTitle = Tag(ra->metadata, "title"), raAuthor = Tag(ra->metadata, "author"),
                      raCopyright = Tag(ra->metadata, "copyright");
    ASSERT_NE(raTitle, "(none)");
    struct Case {
        const char* output;
        Steps steps;
        std::vector<std::string> present, absent; // values of the output's own tags
        std::map<AVMediaType, std::vector<std::string>> streams; // values of each stream's tags
    } cases[] = {
        {"ra.mkv", {{"i", Media("test01.ra")}}, {raTitle, raAuthor, raCopyright}, {}, {}},
        {"ra.mp3", {{"i", Media("test01.ra")}}, {raTitle, raAuthor, raCopyright}, {}, {}},
        // MP4 has no place for an author (the ffmpeg command loses it too).
        {"rm.mp4",
         {{"i", Fixture("tagged.rm")}},
         {"Fixture title", "Fixture copyright", "Fixture comment"},
         {},
         {}},
        {"streams.mkv",
         {{"i", Fixture("tagged.mkv")}},
         {"Fixture title", "Fixture artist"},
         {},
         {{AVMEDIA_TYPE_VIDEO, {"Picture stream"}}, {AVMEDIA_TYPE_AUDIO, {"Sound stream", "fre"}}}},
        {"given.mkv",
         {{"i", Media("test01.ra")}, {"metadata", "title=Mine"}},
         {"Mine", raAuthor},
         {raTitle},
         {}},
        // A map decides where the tags come from: here the second input.
        {"mapped.mkv",
         {{"i", Fixture("tagged.rm")}, {"i", Media("test01.ra")}, {"map_meta_data", "0:1"},
          {"map", "0:0"}, {"map", "0:1"}},
         {raTitle},
         {"Fixture title"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        Steps steps = c.steps;
        steps.insert(steps.end(), {{"t", "1"}, {"o", dir.File(c.output)}});
        ffe::TFFmpeg one; // a task runs once
        runtest::Configure(one, steps);
        one.Start(false);
        ASSERT_TRUE(one.Completed()) << one.ErrorMessage();
        const auto out = runtest::OpenProbed(dir.File(c.output));
        ASSERT_TRUE(out);
        const auto values = Values(out->metadata);
        for (const auto& v : c.present)
            EXPECT_EQ(values.count(v), 1u) << v;
        for (const auto& v : c.absent)
            EXPECT_EQ(values.count(v), 0u) << v;
        for (const auto& [type, wanted] : c.streams)
            for (unsigned s = 0; s < out->nb_streams; ++s) {
                if (out->streams[s]->codecpar->codec_type != type)
                    continue;
                for (const auto& v : wanted) {
                    EXPECT_EQ(Values(out->streams[s]->metadata).count(v), 1u) << v;
                }
            }
    }
}

} // namespace
