/*
 * Checks the helpers that turn sizes, times and error codes into text, take paths apart, compare
 * files, and translate names between the engine and the FFmpeg libraries. The text and name
 * conversions are plain tables of input and expected result. The file tests work on real files in
 * the temporary folder and remove them at the end. Tests that call into the libraries load the
 * engine first, since the lavf functions are reached through it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "TestSupport.h"
#include "support/FFmpegException.h"
#include "support/MyUtils.h"
#include "support/UnicodeProtocol.h"

using namespace ffe;

namespace {

TEST(Texts, SizeText) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    // A unit is left only when its 1024 is exceeded, not when it is reached: 1048576 / 1024 still
    // prints as 1024.00 KB, and one byte more gives 1.00 MB.
    for (const auto& c : {Case{0, "0 Byte"}, Case{1024, "1024 Byte"}, Case{1025, "1.00 KB"},
                          Case{1048576, "1024.00 KB"}, Case{1048577, "1.00 MB"},
                          Case{1073741825, "1.00 GB"}})
        EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

TEST(Texts, TimeText) {
    // Times are in microseconds: 3723 s and 456 ms make 3723456000, which is past a 32-bit int,
    // hence the LL.
    EXPECT_EQ(TimeText(((1 * 60 + 2) * 60 + 3) * 1000000LL + 456000), "01:02:03.456");
    EXPECT_EQ(TimeText(0), "00:00:00.000");
    // INT64_MIN is the value of AV_NOPTS_VALUE, a time that is not known.
    EXPECT_EQ(TimeText(INT64_MIN), "N/A");
}

TEST(Texts, ErrorTextByMeaning) {
    struct Case {
        int code;
        const char* message;
    };
    // The file's name leads each message. The last case is the fallback for a code without a text
    // of its own, which shows the raw number.
    for (const auto& c : {Case{AVERROR(ENOENT), "No such file or directory"},
                          Case{AVERROR_EOF, "End of file"},
                          Case{AVERROR_INVALIDDATA, "Invalid data found when processing input"},
                          Case{AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
                          Case{AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
                          Case{AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
                          Case{AVERROR(EFBIG), "File too large"},
                          Case{AVERROR(ENOSPC), "No space left on device"},
                          Case{AVERROR(EROFS), "Read-only file system"},
                          Case{AVERROR(EPERM), "Operation not permitted"},
                          Case{-7, "Error number -7 occurred"}})
        EXPECT_EQ(ErrorText("f.rm", c.code), std::string("f.rm: ") + c.message) << c.code;
    EXPECT_EQ(MediaTypeName(AVMEDIA_TYPE_SUBTITLE), "Subtitle");
    EXPECT_EQ(MediaTypeName(99), "Unknown");
}

TEST(Texts, Fetch) {
    std::string text = "vcodec=mpeg4";
    // With true, the piece and its delimiter are cut from text, so repeated calls walk through a
    // list; with false, text stays as it was.
    EXPECT_EQ(Fetch(text, "=", true), "vcodec");
    EXPECT_EQ(text, "mpeg4");
    EXPECT_EQ(Fetch(text, "=", false), "mpeg4");
    EXPECT_EQ(text, "mpeg4");
    EXPECT_EQ(Fetch(text, "=", true), "mpeg4"); // no delimiter: all of it, and text emptied
    EXPECT_EQ(text, "");
    // A delimiter of several characters counts as one unit: all six go, and "b" is left.
    std::string crlf = "a<CRLF>b";
    EXPECT_EQ(Fetch(crlf, "<CRLF>", true), "a");
    EXPECT_EQ(crlf, "b");
}

TEST(Paths, SlashIsTheOnlyDelimiter) {
    // The folder part keeps its slash, so folder plus name gives the full path again. A colon is
    // an ordinary character of the name.
    EXPECT_EQ(ExtractFilePathW("/v/a:b.rm"), "/v/");
    EXPECT_EQ(ExtractFileNameW("/v/a:b.rm"), "a:b.rm");
    EXPECT_EQ(ExtractFileNameW("a:b.rm"), "a:b.rm");
    EXPECT_EQ(ExtractFilePathW("a:b.rm"), "");
    EXPECT_EQ(IncludeTrailingDelimiter("/v"), "/v/");
    EXPECT_EQ(IncludeTrailingDelimiter("/v/"), "/v/");
    EXPECT_EQ(FileSizeW("/nonexistent/file"), -1);
    // The root exists but is a folder, which does not count as a file.
    EXPECT_FALSE(FileExistsW("/"));
}

// A failed output is removed only when it is a plain file: never a device, a
// pipe or a folder the user named as the output.
TEST(Paths, DeleteRegularFileLeavesEverythingElse) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("rmconv-del-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "half.mp4";
    { std::FILE* f = std::fopen(file.c_str(), "w"); std::fclose(f); }
    EXPECT_TRUE(DeleteRegularFile(file.string()));
    EXPECT_FALSE(std::filesystem::exists(file));
    // The folder is empty by now, so a plain remove would succeed; only a check of its type keeps
    // it.
    EXPECT_FALSE(DeleteRegularFile(dir.string()));
    EXPECT_TRUE(std::filesystem::exists(dir));
    EXPECT_FALSE(DeleteRegularFile("/dev/null"));
    EXPECT_TRUE(std::filesystem::exists("/dev/null"));
    std::filesystem::remove_all(dir);
}

TEST(Paths, SameFileByInodeOrResolvedPath) {
    namespace fs = std::filesystem;
    const auto dir = fs::temp_directory_path() / ("rmconv-same-" + std::to_string(::getpid()));
    // "sub" has to exist, or the system could not follow the "sub/.." in the names below.
    fs::create_directories(dir / "sub");
    { std::FILE* f = std::fopen((dir / "a.rm").c_str(), "w"); std::fclose(f); }
    fs::create_hard_link(dir / "a.rm", dir / "sub/link.rm");
    const std::string d = dir.string();
    const struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {d + "/a.rm", d + "/./sub/../a.rm", true},
        {d + "/a.rm", d + "/sub/link.rm", true},          // one inode, two names
        {d + "/new.mp4", d + "/sub/../new.mp4", true},    // not there yet: by path
        {d + "/a.rm", d + "/sub/a.rm", false},
        {"/dev/null", "/dev/null", false},                // a device is nobody's file
        {d, d, false},                                    // nor is a folder
        {"rtp://127.0.0.1:5004", "rtp://127.0.0.1:5004", false},
    };
    // Each name is identified by itself before the two are compared, so equal text is not enough:
    // "/dev/null" does not match even itself.
    for (const auto& c : cases)
        EXPECT_EQ(SameFile(IdentifyFile(c.a), IdentifyFile(c.b)), c.same) << c.a << " / " << c.b;
    fs::remove_all(dir);
}

TEST(LibraryNames, ConversionsBothWays) {
    struct Case {
        const char* name;
        const char* library;
    };
    // FFmpeg takes what stands before a leading colon for a protocol, so "out:1.mp4" needs "file:"
    // in front. Real URLs pass unchanged, and so does a path that starts with a slash.
    for (const auto& c : {Case{"/videos/测试 视频.rm", "/videos/测试 视频.rm"},
                          Case{"http://host/a.rm", "http://host/a.rm"},
                          Case{"udp://1.2.3.4:5", "udp://1.2.3.4:5"},
                          Case{"unicode:utf8:/v/a.rm", "/v/a.rm"},
                          Case{"out:1.mp4", "file:out:1.mp4"},
                          Case{"plain.rm", "plain.rm"}})
        EXPECT_EQ(ToLibraryName(c.name), c.library) << c.name;
    EXPECT_TRUE(IsUnicodeUrl("unicode:utf8:/a"));
    // The prefix with no path behind it does not count as such a URL.
    EXPECT_FALSE(IsUnicodeUrl("unicode:utf8:"));
    EXPECT_EQ(FromLibraryName("unicode:utf8:/v/测试.rm"), "/v/测试.rm");
    // Only the leading "file:" goes; the colon inside the name stays.
    EXPECT_EQ(FromLibraryName("file:a:b.rm"), "a:b.rm");
    EXPECT_EQ(FromLibraryName("/v/a.rm"), "/v/a.rm");
}

// Chinese names with blanks, and names with a colon, open as plain files.
TEST(LibraryNames, LibraryOpensThemAsFiles) {
    testsupport::LoadEngine();
    const auto fixtures = std::filesystem::path(testsupport::Fixture(""));
    // The names must be relative for the colon to matter, and the working folder belongs to the
    // whole process, so it is put back below. The loop uses EXPECT, which carries on after a
    // failure and so reaches that line.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(fixtures);
    for (const char* name : {"测试 视频.rm", "a:b.rm"}) {
        AVFormatContext* ctx = nullptr;
        const int rc = lavf.avformat_open_input(&ctx, ToLibraryName(name).c_str(), nullptr, nullptr);
        EXPECT_EQ(rc, 0) << name << ": " << ErrorString(rc);
        // A failed open leaves ctx null, and then there is nothing to inspect or close.
        if (ctx) {
            EXPECT_STREQ(ctx->iformat->name, "rm");
            lavf.avformat_close_input(&ctx);
        }
    }
    std::filesystem::current_path(cwd);
}

TEST(LibraryNames, UnicodeUrlOpensThroughOwnIo) {
    testsupport::LoadEngine();
    TUnicodeFile file = OpenUnicodeFile("unicode:utf8:" + testsupport::Fixture("测试 视频.rm"), 0);
    AVFormatContext* ctx = lavf.avformat_alloc_context();
    // With pb set beforehand the library reads through it, so the open needs no name and finds the
    // format from the data. Closing the input does not free a pb supplied by the caller: it stays
    // with file, which must outlive ctx.
    ctx->pb = file.Io.get();
    ASSERT_EQ(lavf.avformat_open_input(&ctx, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(ctx->iformat->name, "rm");
    lavf.avformat_close_input(&ctx);
    try {
        OpenUnicodeFile("unicode:utf8:/nonexistent", 0);
        ADD_FAILURE() << "a missing file opened";
    } catch (const FFmpegException& e) {
        // The message names the path without its "unicode:utf8:" prefix.
        EXPECT_EQ(std::string(e.what()), "/nonexistent: No such file or directory");
    }
}

// What the context still buffers reaches the file before the file is closed.
TEST(LibraryNames, UnicodeFileWrittenThroughOwnIoHoldsEveryByte) {
    testsupport::LoadEngine();
    const std::string path = ::testing::TempDir() + "写入 测试.bin";
    const std::string bytes(100000, 'x');
    {
        // The inner scope ends the file's life before its size is read; measured earlier, the size
        // could lack bytes still in the buffer.
        TUnicodeFile file = OpenUnicodeFile("unicode:utf8:" + path, 1);
        lavf.avio_write(file.Io.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()));
    }
    EXPECT_EQ(std::filesystem::file_size(path), bytes.size());
    std::filesystem::remove(path);
}

} // namespace
