// The source's tags (title, author, copyright) in the output, as the source
// has them, unless the task says otherwise.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "RunTestSupport.h"
#include "TestSupport.h"
#include "transcode/FFmpeg.h"

namespace {

using runtest::Steps;
using testsupport::Media;

using TagsRun = runtest::RunFixture;

std::map<std::string, std::string> Tags(const AVDictionary* tags) {
    std::map<std::string, std::string> out;
    const AVDictionaryEntry* e = nullptr;
    while ((e = ffe::lavu.av_dict_get(tags, "", e, AV_DICT_IGNORE_SUFFIX)))
        out[e->key] = e->value;
    return out;
}

std::map<std::string, std::string> FileTags(const std::string& file) {
    const auto ic = runtest::OpenProbed(file);
    return ic ? Tags(ic->metadata) : std::map<std::string, std::string>{{"", "does not open"}};
}

TEST_F(TagsRun, TheFirstInputsTagsGoToEachOutputUnlessTheTaskGivesItsOwn) {
    const std::string source = Media("test01.ra");
    const auto sourceTags = FileTags(source);
    ASSERT_EQ(sourceTags.count("title"), 1u);
    ASSERT_EQ(sourceTags.count("copyright"), 1u);
    struct Case {
        const char* output;
        Steps options;
        std::map<std::string, std::string> differ; // tags that differ from the source's
    } cases[] = {
        {"tags.mkv", {}, {}},
        {"tags.mp3", {}, {}},
        {"given.mkv", {{"metadata", "title=Mine"}}, {{"title", "Mine"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        Steps steps{{"i", source}, {"t", "1"}};
        steps.insert(steps.end(), c.options.begin(), c.options.end());
        steps.push_back({"o", dir.File(c.output)});
        ffe::TFFmpeg one; // a task runs once
        runtest::Configure(one, steps);
        one.Start(false);
        ASSERT_TRUE(one.Completed()) << one.ErrorMessage();
        // Each format names some tags its own way ("author" is an artist
        // in MP3): the values are what must be there.
        std::set<std::string> values;
        for (const auto& [key, value] : FileTags(dir.File(c.output)))
            values.insert(value);
        for (const char* key : {"title", "author", "copyright"}) {
            const std::string want = c.differ.count(key) ? c.differ.at(key) : sourceTags.at(key);
            EXPECT_EQ(values.count(want), 1u) << key << " " << want;
        }
    }
}

} // namespace
