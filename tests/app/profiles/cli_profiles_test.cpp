// rmconv-cli --profiles on the shipped catalog and on broken ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

#include <QStringList>

#include "CatalogFixture.h"

namespace {

// The status is the exit code, or -1 when the command could not be started or did not exit
// normally. No test expects -1, so either case shows up as a failed comparison.
struct CliRun {
    int status;
    QString out; // stdout and stderr
};

// Runs rmconv-cli with args; dataDir, when given, is the application folder.
CliRun Cli(const QString& args, const QString& dataDir = {}) {
    const char* bin = std::getenv("RMCONV_BIN");
    // The program path is quoted for the shell, but args is put in as it is, so that "--profiles
    // --check" arrives as two arguments. Standard error is merged into the pipe because the
    // reasons for a failure are checked as well.
    QString command =
        QStringLiteral("'%1/rmconv-cli' %2 2>&1").arg(QString::fromUtf8(bin ? bin : "."), args);
    // An assignment in front of a command holds for that command only; the environment of the test
    // process is left alone.
    if (!dataDir.isEmpty())
        command = QStringLiteral("RMCONV_DATA_DIR='%1' ").arg(dataDir) + command;
    CliRun r{-1, {}};
    FILE* p = popen(command.toUtf8().constData(), "r");
    if (!p)
        return r;
    // The bytes are gathered first and decoded once at the end. Decoding each block of 4096 could
    // cut a Chinese character of three bytes in two.
    QByteArray out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, static_cast<qsizetype>(n));
    // pclose waits for the child and returns a wait status, not an exit code, hence the macros. It
    // comes after the loop has read to the end of the output.
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = QString::fromUtf8(out);
    return r;
}

TEST(CliProfiles, ListsTheNineCategoriesWithTheirProfiles) {
    const CliRun r = Cli(QStringLiteral("--profiles"));
    ASSERT_EQ(r.status, 0) << r.out.toStdString();
    // Category lines begin with the shown name, profile lines with a tab; the first character is
    // enough to tell them apart.
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QStringList categories;
    for (const QString& l : lines)
        if (!l.startsWith(u'\t'))
            categories << l;
    EXPECT_EQ(categories.size(), 9) << r.out.toStdString();
    // value() gives an empty string when the index is out of range, so a wrong count above fails
    // the test without crashing it.
    EXPECT_EQ(categories.value(0), QString::fromUtf8("常用视频\tcommon"));
    EXPECT_EQ(categories.value(8), QString::fromUtf8("其他格式\tother"));
    EXPECT_TRUE(
        lines.contains(QString::fromUtf8("\tP101\tMP4\tMP4 视频(H.264/AAC)\tmp4\tlibx264\taac")));
    EXPECT_TRUE(lines.contains(QString::fromUtf8("\tP805\tOpus\tOpus 音频\topus\t-\tlibopus")))
        << "an audio profile has no video codec";
    EXPECT_TRUE(lines.contains(QString::fromUtf8("\tP204\tMKV-AV1\t高清 MKV(AV1/Opus)\tmkv\tlibsvtav1\tlibopus")));
    EXPECT_TRUE(lines.contains(QString::fromUtf8("\tP807\tFLAC\tFLAC 无损音频\tflac\t-\tflac")));
}

TEST(CliProfiles, CheckPassesOnTheShippedCatalog) {
    const CliRun r = Cli(QStringLiteral("--profiles --check"));
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("9 categories"))) << r.out.toStdString();
}

TEST(CliProfiles, BrokenCatalogsExitWithTheReason) {
    CatalogFixture f;
    // The catalog reads without error, since a codec name is plain text to the reader. Only
    // --check finds that no such encoder exists.
    f.AudioCodecFile(QStringLiteral("a.xml"), QStringLiteral("<codec>nosuch</codec>"));
    f.ProfileFile(
        QStringLiteral("p.xml"), QStringLiteral("P1"),
        QStringLiteral("<acodec default=\"A\"><ref name=\"A\" href=\"a.xml\"/></acodec>"));
    f.General(
        QStringLiteral("<category name=\"c\" icon=\"0\" viewname=\"类\"><profile href=\"p.xml\"/>"
                       "</category>"));
    CliRun r = Cli(QStringLiteral("--profiles --check"), f.AppFolder());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("P1 audio \"A\": no encoder \"nosuch\"")))
        << r.out.toStdString();

    // Now the profile file itself is cut off, so the plain listing fails as well, without --check.
    f.Write(QStringLiteral("Profile/p.xml"), QStringLiteral("<profile"));
    r = Cli(QStringLiteral("--profiles"), f.AppFolder());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("p.xml: line"))) << r.out.toStdString();

    // A wrong option gives 2, apart from the 1 of a faulty catalog.
    EXPECT_EQ(Cli(QStringLiteral("--profiles --bogus")).status, 2);
}

} // namespace
