// An output under its working name: created beside its final name and
// never through a link, what a dead run left removed and a live run's kept,
// and the final name taken only by the file that was written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/WorkingFile.h"

namespace {

namespace fs = std::filesystem;

class WorkingFile : public ::testing::Test {
protected:
    WorkingFile() {
        dir = fs::temp_directory_path() / ("rmconv_working_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~WorkingFile() override { fs::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    static void Write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }
    static std::string Read(const std::string& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // What the working file's writer would put in it.
    static void Fill(const ffe::TWorkingFile& working, const std::string& text) {
        Write(working.WorkingName(), text);
    }

    fs::path dir;
};

TEST_F(WorkingFile, ItIsHiddenBesideItsFinalNameAndTakesItWhenCommitted) {
    const std::string final = Path("a.mp4");
    auto working = ffe::TWorkingFile::Create(final);
    ASSERT_TRUE(working);
    EXPECT_EQ(fs::path(working->WorkingName()).parent_path(), dir);
    EXPECT_EQ(fs::path(working->WorkingName()).filename().string().rfind(".a.mp4.part-", 0), 0u);
    EXPECT_FALSE(fs::exists(final));
    Fill(*working, "whole");
    EXPECT_EQ(working->Commit(false), "");
    EXPECT_EQ(Read(final), "whole");
    EXPECT_FALSE(fs::exists(working->WorkingName()));
    working.reset(); // a committed file stays
    EXPECT_EQ(Read(final), "whole");

    // Dropped without a commit, nothing of it stays.
    ffe::TWorkingFile::Create(Path("b.mp4")).reset();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(WorkingFile, WhatHappensToTheNamesMeanwhileIsSaid) {
    const std::string outside = Path("outside.txt");
    struct Case {
        const char* what;
        bool replace;
        std::function<void(const std::string& final, const std::string& working)> meanwhile;
        std::string words;  // in the commit's answer, "" for none
        std::string landed; // what the final name then holds, "" for nothing
    } cases[] = {
        {"nothing", false, [](const std::string&, const std::string&) {}, "", "whole"},
        {"the working file removed", false,
         [](const std::string&, const std::string& working) { fs::remove(working); },
         "the output was removed during the conversion", ""},
        {"the folder removed", false,
         [this](const std::string&, const std::string&) { fs::remove_all(dir / "sub"); },
         "the output was removed during the conversion", ""},
        {"the working file replaced", false,
         [](const std::string&, const std::string& working) {
             fs::rename(working, working + ".moved");
             Write(working, "someone else's");
         },
         "the output was replaced during the conversion", ""},
        {"a file appeared, kept", false,
         [](const std::string& final, const std::string&) { Write(final, "theirs"); },
         "a file of that name appeared during the conversion and is kept", "theirs"},
        {"a file appeared, replaced", true,
         [](const std::string& final, const std::string&) { Write(final, "theirs"); }, "", "whole"},
        {"a link appeared, replaced itself", true,
         [&](const std::string& final, const std::string&) { fs::create_symlink(outside, final); }, "", "whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "sub");
        fs::create_directories(dir / "sub");
        Write(outside, "outside");
        const std::string final = Path("sub/a.mp4");
        auto working = ffe::TWorkingFile::Create(final);
        ASSERT_TRUE(working);
        Fill(*working, "whole");
        c.meanwhile(final, working->WorkingName());
        const std::string said = working->Commit(c.replace);
        if (c.words.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(c.words), std::string::npos) << said;
        }
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(final)), false);
        EXPECT_EQ(fs::exists(final) ? Read(final) : "", c.landed);
        EXPECT_EQ(Read(outside), "outside") << "written through a link";
    }
}

TEST_F(WorkingFile, ADeadRunsWorkingFileIsRemovedAndALiveRunsKept) {
    const std::string final = Path("a.mp4");
    const std::string prefix = ffe::TWorkingFile::WorkingPrefix("a.mp4");
    // What a killed run left, a link and a folder that only look like one.
    Write(Path(prefix + "Dead01"), "half");
    fs::create_symlink(Path("elsewhere"), Path(prefix + "Link01"));
    fs::create_directories(Path(prefix + "Fold01"));
    auto live = ffe::TWorkingFile::Create(final);
    ASSERT_TRUE(live);
    EXPECT_FALSE(fs::exists(Path(prefix + "Dead01")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path(prefix + "Link01"))));
    EXPECT_TRUE(fs::is_directory(Path(prefix + "Fold01")));

    // A second run of the same output while the first writes leaves it be.
    auto second = ffe::TWorkingFile::Create(final);
    ASSERT_TRUE(second);
    EXPECT_TRUE(fs::exists(live->WorkingName()));
    EXPECT_NE(second->WorkingName(), live->WorkingName());
}

TEST_F(WorkingFile, ALinkAtTheFinalNameIsAFileThatIsThereAndNeverWrittenThrough) {
    // Only regular files, absent names and links get a working name; a
    // device is written where it is.
    EXPECT_TRUE(ffe::TWorkingFile::Wanted(Path("new.mp4")));
    fs::create_symlink(Path("nowhere"), Path("dangling.mp4"));
    EXPECT_TRUE(ffe::TWorkingFile::Wanted(Path("dangling.mp4")));
    EXPECT_FALSE(ffe::TWorkingFile::Wanted("/dev/null"));
    EXPECT_FALSE(ffe::TWorkingFile::Wanted(dir.string() + "/"));

    auto working = ffe::TWorkingFile::Create(Path("dangling.mp4"));
    ASSERT_TRUE(working);
    Fill(*working, "whole");
    EXPECT_NE(working->Commit(false).find("appeared during the conversion and is kept"), std::string::npos)
        << "a link is a file that is there";
    EXPECT_FALSE(fs::exists(Path("nowhere")));
}

} // namespace
