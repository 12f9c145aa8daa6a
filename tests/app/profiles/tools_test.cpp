/*
 * Checks the static helpers of TPFTools: the text forms of durations and sizes, cutting text out
 * of a report, random letters, resetting options, and the search for media files. The first groups
 * are plain tables of input and result. The search tests work on a temporary folder that a fixture
 * fills with empty files and links.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "UnitTools.h"

namespace {

TEST(Tools, FormatDuration) {
    // Input is in microseconds, and the rest below a millisecond is cut, not rounded: 59999999
    // stays at 59.999. 3723456789 is 3723 seconds and 456 ms, or 1 h 2 min 3 s. Negative times
    // show as zero, and hours may take more than two digits.
    const std::pair<int64_t, const char*> cases[] = {
        {3723456789, "01:02:03.456"},    {0, "00:00:00.000"},        {999, "00:00:00.000"},
        {1000, "00:00:00.001"},          {59999999, "00:00:59.999"}, {-5000000, "00:00:00.000"},
        {360000000000, "100:00:00.000"},
    };
    for (const auto& [us, text] : cases)
        EXPECT_EQ(TPFTools::FormatDuration(us), text) << us;
}

TEST(Tools, FormatSizeThresholds) {
    constexpr int64_t TB = int64_t(1) << 40;
    // Below 1024 bytes there is no text. KB, MB and GB begin exactly at their power of two, but TB
    // begins one byte later: 2^40 still reads 1024.00GB. 1048575 is just short of a megabyte and
    // rounds to 1024.00KB.
    const std::pair<int64_t, const char*> cases[] = {
        {0, ""},
        {1023, ""},
        {1024, "1.00KB"},
        {1048575, "1024.00KB"},
        {1048576, "1.00MB"},
        {int64_t(1) << 30, "1.00GB"},
        {TB, "1024.00GB"},
        {TB + 1, "1.00TB"},
        {-1, ""},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(TPFTools::FormatSize(bytes), text) << bytes;
}

TEST(Tools, TextBetween) {
    const QString info = QStringLiteral("File: a.rm\r\nFormat Name: rm\r\nDuration: 1\r\n");
    struct Case {
        QString marker, terminator, result;
    };
    // The blank after the marker is kept in the result. A missing marker and a missing terminator
    // both give an empty text.
    const Case cases[] = {
        {"Format Name:", "\r\n", " rm"}, {"File:", "\r\n", " a.rm"}, {"Missing:", "\r\n", ""},
        {"Duration: 1\r\n", "\r\n", ""}, // no terminator after the marker
        {"Format Name:", "|", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPFTools::TextBetween(info, c.marker, c.terminator), c.result)
            << c.marker.toStdString();
}

TEST(Tools, RandomLettersAreLettersOfTheRightLength) {
    static const QRegularExpression letters(QStringLiteral("^[A-Za-z]*$"));
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString k = TPFTools::RandomLetters16();
        EXPECT_EQ(k.size(), 16);
        EXPECT_TRUE(letters.match(k).hasMatch()) << k.toStdString();
        // A generator that repeats one text would pass the checks on length and letters; the set
        // shows that the twenty draws differ.
        seen.insert(k);
        EXPECT_EQ(TPFTools::RandomLetters4().size(), 4);
    }
    EXPECT_GT(seen.size(), 1);
}

TEST(Tools, InitOptionsRestoresEveryDefault) {
    ffe::TOutputOptions out;
    // The fields are first moved off their defaults, so the reset has something to undo.
    out.VideoCodec = "libx264";
    out.AudioVolume = 100;
    out.Target = 2;
    TPFTools::InitOutputOptions(out);
    EXPECT_TRUE(out.VideoCodec.empty());
    EXPECT_EQ(out.AudioVolume, -1);
    EXPECT_EQ(out.Target, 0);
    EXPECT_EQ(out.StartTime, ffe::NoValue);
    ffe::TInputOptions in;
    in.StartTime = 5;
    in.FileName = "x";
    TPFTools::InitInputOptions(in);
    EXPECT_EQ(in.StartTime, ffe::NoValue);
    EXPECT_TRUE(in.FileName.empty());
}

class FindMediaFiles : public ::testing::Test {
protected:
    // The files stay empty: the search goes by name alone. Missing parent folders are made on the
    // way.
    void Touch(const QString& path) {
        const QString full = root() + path;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).absolutePath()));
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString root() const { return dir.path() + u'/'; }
    // Relative to the root, in the order found.
    QStringList Found(const QString& folder, const QString& filter) {
        QStringList found;
        // Paths come back as bytes, as the file system has them. Cutting off the root makes the
        // results independent of the temporary folder's name.
        for (const QByteArray& p : TPFTools::FindMediaFiles(QFile::encodeName(folder), filter))
            found << QString::fromUtf8(p).mid(root().size());
        return found;
    }
    QTemporaryDir dir;
};

TEST_F(FindMediaFiles, MatchesExtensionAnywhereInTheFilter) {
    for (const char* name : {"A.rmvb", "b.RMVB", "c.rm", "d.m", "e.mp4", "noext", "f.rm.txt",
                             "sub/g.rmvb", "sub/deeper/h.RM", "测试 视频.rm"})
        Touch(QString::fromUtf8(name));
    // The comparison includes the order, so sub/deeper must come before sub/g.rmvb. Only the last
    // extension counts, which leaves out f.rm.txt.
    const QStringList expected = {"A.rmvb",
                                  "b.RMVB",
                                  "c.rm",
                                  "d.m",
                                  "sub/deeper/h.RM",
                                  "sub/g.rmvb",
                                  QString::fromUtf8("测试 视频.rm")};
    // ".M" and ".RM" are parts of ".MKV" and ".RMVB".
    EXPECT_EQ(Found(QStringLiteral("  ") + dir.path() + QStringLiteral(" "), "*.rmvb;*.mkv"),
              expected)
        << "blanks around the folder are removed";
    EXPECT_EQ(Found(root(), "*.RMVB;*.MKV"), expected);
    // Containment works in one direction only: .RMVB is not part of *.RM, so the longer extension
    // drops out.
    EXPECT_EQ(Found(root(), "*.rm"),
              QStringList({"c.rm", "sub/deeper/h.RM", QString::fromUtf8("测试 视频.rm")}));
}

TEST_F(FindMediaFiles, MissingFolderGivesNothing) {
    EXPECT_TRUE(TPFTools::FindMediaFiles(QFile::encodeName(root() + "none"), "*.rm").isEmpty());
}

TEST_F(FindMediaFiles, LinksToFoldersAreNotFollowed) {
    Touch("a/x.rm");
    Touch("b/y.rm");
    // The loop points back at the searched folder, and other would add y.rm if it were entered. A
    // link to a file is reported under the link's own name.
    ASSERT_TRUE(QFile::link(root() + "a", root() + "a/loop"));      // a loop
    ASSERT_TRUE(QFile::link(root() + "b", root() + "a/other"));     // another folder
    ASSERT_TRUE(QFile::link(root() + "b/y.rm", root() + "a/z.rm")); // a file
    EXPECT_EQ(Found(root() + "a", "*.rm"), QStringList({"a/x.rm", "a/z.rm"}));
}

} // namespace
