// rmconv-cli --profile as a user and a script use it: the values the panels
// would set reach the output, bad values and bad files are named and
// nothing existing is touched, and the watermark lands in its box only,
// from the first picture on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "CliSupport.h"
#include "TestSupport.h"
#include "UnitWaterMark.h"
#include "app/profiles/CatalogFixture.h"

namespace {

using namespace clisupport;

QString Fixture(const char* name) {
    return QString::fromStdString(testsupport::Fixture(name));
}

// Lists plain files by name and gives an empty list when the folder does not exist, so a check for
// nothing written also holds if the folder was never made.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

void WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A file that cannot be opened reads as empty, the same as an empty one, so missing and locked
// files can go through the before and after comparison too.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mean level of the first audio stream, in dB.
double MeanVolume(const QString& file) {
    // volumedetect prints its figures to standard error, which is why the match runs on r.err; the
    // decoded sound goes to the null output and no file is written.
    const CliRun r = RunProgram(QStringLiteral("ffmpeg"),
                                {QStringLiteral("-nostdin"), QStringLiteral("-i"), file, QStringLiteral("-af"),
                                 QStringLiteral("volumedetect"), QStringLiteral("-f"), QStringLiteral("null"),
                                 QStringLiteral("-")});
    const auto m = QRegularExpression(QStringLiteral(R"(mean_volume: (-?[\d.]+) dB)")).match(QString::fromUtf8(r.err));
    // Zero also stands for a run that printed no figure. If neither file gave one the difference
    // would be 0, well off the 6 dB the test below expects.
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

TEST(ProfileCli, HelpListsIt) {
    const CliRun r = Cli({QStringLiteral("--help")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains("--profile ID [-o DIR] [--size WxH]")) << r.out.toStdString();
}

TEST(ProfileCli, PanelValuesReachTheOutput) {
    QTemporaryDir dir;
    const QString full = dir.filePath(QStringLiteral("full")), half = dir.filePath(QStringLiteral("half"));
    // The first run changes size and bit rate and keeps the volume, the second halves the volume,
    // so the sound of the two can be compared. The id is given once as p101 and once as P101: its
    // case must not matter.
    const CliRun a = Cli({QStringLiteral("--profile"), QStringLiteral("p101"), QStringLiteral("-o"), full,
                          QStringLiteral("--size"), QStringLiteral("160x120"), QStringLiteral("--vbitrate"),
                          QStringLiteral("256K"), Fixture("rv20_ac3.rm")});
    const CliRun b = Cli({QStringLiteral("--profile"), QStringLiteral("P101"), QStringLiteral("-o"), half,
                          QStringLiteral("--volume"), QStringLiteral("50"), QStringLiteral("--abitrate"),
                          QStringLiteral("default"), Fixture("rv20_ac3.rm")});
    ASSERT_EQ(a.code, 0) << a.err.toStdString();
    ASSERT_EQ(b.code, 0) << b.err.toStdString();
    ASSERT_EQ(a.Lines().size(), 1);
    ASSERT_EQ(b.Lines().size(), 1);
    const QString sized = a.Lines()[0], quiet = b.Lines()[0];
    // The name is the source's with _(new)_ and four random letters, such as
    // rv20_ac3_(new)_AbCd.mp4, so the pattern fixes all but the letters.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(/full/rv20_ac3_\(new\)_[A-Za-z]{4}\.mp4$)")).match(sized).hasMatch())
        << sized.toStdString();
    EXPECT_EQ(Entries(full), QStringList{QFileInfo(sized).fileName()});

    const Probe p = ProbeFile(sized);
    ASSERT_EQ(p.Of(QStringLiteral("video")).size(), 1u);
    EXPECT_EQ(p.Of(QStringLiteral("video"))[0].width, 160);
    EXPECT_EQ(p.Of(QStringLiteral("video"))[0].height, 120);
    // Half the amplitude is 6 dB down.
    EXPECT_NEAR(MeanVolume(sized) - MeanVolume(quiet), 6.0, 1.0);
}

TEST(ProfileCli, BadValuesAreNamedAndNothingIsWritten) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString file = Fixture("rv20_ac3.rm");
    // Each case is put between valid options and a valid file, so its own value is the one thing
    // wrong. A crop of 60 and 40 is refused for the sum: each number fits alone, but together they
    // take all 100 percent.
    const struct {
        QStringList args;
        const char* named;
    } cases[] = {
        {{QStringLiteral("--size"), QStringLiteral("0x0")}, "'0x0'"},
        {{QStringLiteral("--size"), QStringLiteral("640")}, "'640'"},
        {{QStringLiteral("--volume"), QStringLiteral("-5")}, "'-5'"},
        {{QStringLiteral("--volume"), QStringLiteral("loud")}, "'loud'"},
        {{QStringLiteral("--vbitrate"), QStringLiteral("fast")}, "'fast'"},
        {{QStringLiteral("--crop"), QStringLiteral("60"), QStringLiteral("40"), QStringLiteral("0"), QStringLiteral("0")},
         "leaves nothing"},
        {{QStringLiteral("--crop"), QStringLiteral("abc"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")},
         "'abc'"},
        {{QStringLiteral("--clip"), QStringLiteral("1"), QStringLiteral("0")}, "'0'"},
        {{QStringLiteral("--watermark"), QStringLiteral("x"), QStringLiteral("120"), QStringLiteral("0")}, "'120'"},
        {{QStringLiteral("-j"), QStringLiteral("0")}, "'0'"},
        {{QStringLiteral("--bogus")}, "'--bogus'"},
    };
    for (const auto& c : cases) {
        QStringList args{QStringLiteral("--profile"), QStringLiteral("P101"), QStringLiteral("-o"), out};
        args << c.args << file;
        const CliRun r = Cli(args);
        // Code 2 means the command line was refused before any work; a file that fails during a
        // run gives 1, as the tests below expect.
        EXPECT_EQ(r.code, 2) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.named)) << r.err.toStdString();
        EXPECT_TRUE(Entries(out).isEmpty()) << c.args.join(u' ').toStdString();
    }
    const CliRun unknown = Cli({QStringLiteral("--profile"), QStringLiteral("P999"), QStringLiteral("-o"), out, file});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_TRUE(unknown.err.contains("'P999'")) << unknown.err.toStdString();
    const CliRun none = Cli({QStringLiteral("--profile"), QStringLiteral("P101")});
    EXPECT_EQ(none.code, 2);
    EXPECT_TRUE(Entries(out).isEmpty());
}

TEST(ProfileCli, BadFilesAreNamedAndTheOthersConvert) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    WriteFile(out + QStringLiteral("/keep.mp4"), "mine");
    // A folder whose link points back at itself: searched once.
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(Fixture("rv20_ac3_2s.rm"), folder + QStringLiteral("/inner.rm")));
    // If the link were followed, inner.rm would turn up again through loop and the count of
    // outputs below would exceed two.
    ASSERT_TRUE(QFile::link(folder, folder + QStringLiteral("/loop")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone.rm")), dir.filePath(QStringLiteral("dangling.rm"))));
    QStringList bad = {Fixture("mpeg4_mp3.avi"), Fixture("garbage.rm"), Fixture("empty.rm"),
                       dir.filePath(QStringLiteral("missing.rm")), dir.filePath(QStringLiteral("dangling.rm"))};
    if (geteuid() != 0) { // root reads whatever the mode says
        const QString locked = dir.filePath(QStringLiteral("locked.rm"));
        ASSERT_TRUE(QFile::copy(Fixture("rv20_ac3.rm"), locked));
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
        bad << locked;
    }
    QMap<QString, QByteArray> before;
    for (const QString& f : bad)
        before[f] = ReadFile(f);
    // Not read at all: opening it would wait for a writer for ever.
    const QString pipe = dir.filePath(QStringLiteral("pipe.rm"));
    // mkfifo returns 0 on success. The pipe stays out of bad, because ReadFile would block on it
    // just as the program would.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    QStringList args{QStringLiteral("--profile"), QStringLiteral("P101"), QStringLiteral("-o"), out, QStringLiteral("-j"),
                     QStringLiteral("2")};
    // Cut short: what was there is converted or the task fails, but it is named either way.
    const QString truncated = Fixture("truncated.rm");
    args << bad << pipe << truncated << Fixture("rv20_ac3.rm") << folder;
    const CliRun r = Cli(args);
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    for (const QString& f : bad)
        EXPECT_TRUE(r.err.contains("rmconv-cli: " + QFile::encodeName(f) + ": ")) << f.toStdString() << "\n"
                                                                                  << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("not a RealMedia file (format 'avi')")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QFile::encodeName(pipe) + ": not a regular file")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QFile::encodeName(truncated))) << r.err.toStdString();
    QStringList outputs = r.Lines();
    // The cut file may or may not leave an output, so its line is dropped before counting. What
    // remains is rv20_ac3.rm and inner.rm, in the order of the arguments even with -j 2.
    outputs.removeIf([](const QString& o) { return QFileInfo(o).fileName().startsWith(QStringLiteral("truncated_")); });
    ASSERT_EQ(outputs.size(), 2) << r.out.toStdString();
    EXPECT_TRUE(QFileInfo(outputs[0]).fileName().startsWith(QStringLiteral("rv20_ac3_(new)_")));
    EXPECT_TRUE(QFileInfo(outputs[1]).fileName().startsWith(QStringLiteral("inner_(new)_")));
    for (const QString& o : r.Lines())
        EXPECT_EQ(DecodeErrors(o), QString()) << o.toStdString();
    EXPECT_EQ(ReadFile(out + QStringLiteral("/keep.mp4")), "mine");
    for (const QString& f : bad)
        EXPECT_EQ(ReadFile(f), before[f]) << f.toStdString();
}

TEST(ProfileCli, AClipPastTheEndFailsThatFileOnly) {
    QTemporaryDir dir;
    // The clip starts at 5 seconds and lasts 2. The shorter rv20_ac3.rm ends before that start and
    // fails, while rv20_long.rm gives one output of about 2 seconds. The start is given as a clock
    // time and the length as plain seconds, so both forms have to be read.
    const CliRun r = Cli({QStringLiteral("--profile"), QStringLiteral("P102"), QStringLiteral("-o"), dir.path(),
                          QStringLiteral("--clip"), QStringLiteral("00:00:05"), QStringLiteral("2"),
                          Fixture("rv20_ac3.rm"), Fixture("rv20_long.rm")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("rv20_ac3.rm: the clip starts at 00:00:05.000, after the end")) << r.err.toStdString();
    ASSERT_EQ(r.Lines().size(), 1) << r.out.toStdString();
    EXPECT_NEAR(ProbeFile(r.Lines()[0]).duration, 2.0, 0.5);
}

// A lossless profile, so that the only differences between two runs are the
// mark's and the hook's colour conversions.
void LosslessCatalog(const CatalogFixture& f) {
    // The three files refer to each other by name: the category lists p.xml, and p.xml points to
    // ffv1.xml. A file renamed in one place breaks the chain.
    f.VideoCodecFile(QStringLiteral("ffv1.xml"),
                     QStringLiteral("<codec>ffv1</codec><size items=\"原始尺寸\" item_data=\"ignore_me\">ignore_me</size>"
                                    "<bitrate items=\"800K\">800K</bitrate>"
                                    "<frame_rate items=\"原始帧率\" item_data=\"ignore_me\">ignore_me</frame_rate>"));
    f.Xml(QStringLiteral("p.xml"),
          QStringLiteral("<profile unique_id=\"L1\"><name>Lossless</name><full_name>无损</full_name><desc>-</desc>"
                         "<icon>mp4</icon><catalog>c</catalog><ext_name items=\"mkv\">mkv</ext_name>"
                         "<vcodec default=\"FFV1\"><ref name=\"FFV1\" href=\"ffv1.xml\"/></vcodec></profile>"));
    f.General(QStringLiteral("<category name=\"c\" icon=\"0\" viewname=\"类\"><profile href=\"p.xml\"/></category>"));
}

// The brightness of every picture of a file: the mark is white, and the
// colour conversions around the hook move only the colour of a grey picture.
QByteArray Pictures(const QString& file) {
    // The gray format gives one byte for each pixel with no header or padding, so the pictures
    // follow one another and the caller can find a pixel by arithmetic alone.
    return RunProgram(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                       file, QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                       QStringLiteral("gray"), QStringLiteral("-")})
        .out;
}

TEST(ProfileCli, TheWatermarkChangesItsBoxOnlyFromTheFirstPicture) {
    int argc = 1;
    char name[] = "profile_cli_test";
    char* argv[] = {name, nullptr};
    // Font work in Qt needs a QGuiApplication, so it is made before the mark is measured below. It
    // keeps referring to argc and argv, which therefore live in the same scope and are declared
    // first.
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    // Grey pictures: no colour for the conversions to BGR and back to blur.
    const QString source = dir.filePath(QStringLiteral("grey.rm"));
    // One second at 25 pictures a second gives the 25 pictures counted below; the 320x240 source
    // is twice the output in each direction.
    ASSERT_EQ(RunProgram(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("testsrc=size=320x240:rate=25:duration=1,hue=s=0"), QStringLiteral("-c:v"),
                          QStringLiteral("rv20"), QStringLiteral("-b:v"), QStringLiteral("800k"), QStringLiteral("-f"),
                          QStringLiteral("rm"), source})
                  .code,
              0);
    CatalogFixture catalog;
    LosslessCatalog(catalog);
    // The child process gets a copy of this environment with one variable changed, so it still
    // finds what it needs, and this process keeps its own setting.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RMCONV_DATA_DIR"), catalog.AppFolder());

    // An output smaller than the source: the mark is placed on the output.
    const QStringList common{QStringLiteral("--profile"), QStringLiteral("L1"), QStringLiteral("--size"),
                             QStringLiteral("160x120")};
    const CliRun marked = Cli(QStringList(common) << QStringLiteral("-o") << dir.filePath(QStringLiteral("a"))
                                                  << QStringLiteral("--watermark") << QStringLiteral("RMCONV")
                                                  << QStringLiteral("10") << QStringLiteral("50") << source,
                              env);
    const CliRun plain =
        Cli(QStringList(common) << QStringLiteral("-o") << dir.filePath(QStringLiteral("b")) << source, env);
    ASSERT_EQ(marked.code, 0) << marked.err.toStdString();
    ASSERT_EQ(plain.code, 0) << plain.err.toStdString();
    // value(0) gives an empty string when a run printed no line, and the size checks below then
    // fail instead of an index going out of range.
    const QByteArray a = Pictures(marked.Lines().value(0)), b = Pictures(plain.Lines().value(0));
    constexpr int W = 160, H = 120, Frame = W * H;
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), 25 * Frame);

    TWarterMarkEft mark;
    mark.Text = QStringLiteral("RMCONV");
    mark.Left = 10;
    mark.Top = 50;
    const QRect box = WaterMarkRect(QImage(W, H, QImage::Format_BGR888), WaterMarkSnapshot(mark));
    ASSERT_FALSE(box.isEmpty());
    // The position is in percent of the output: 10% of 160 is 16 and 50% of 120 is 60. Placed on
    // the 320x240 source it would be 32 and 120.
    EXPECT_EQ(box.topLeft(), QPoint(16, 60));
    const QRect near = box.adjusted(-3, -3, 3, 3); // smoothing and chroma reach a little further
    for (int f = 0; f < 25; ++f) {
        // The maxima start afresh for each picture, so a mark that came late would fail at picture
        // 0 instead of being hidden by later ones.
        int inside = 0, outside = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // For picture 1, row 60, column 16 this is 19200 + 9600 + 16 = 28816.
                const int at = f * Frame + y * W + x;
                // QByteArray holds char, which may be signed: a level of 200 would read as -56 and
                // differ from 100 by 156 instead of 100, hence the casts.
                const int d = std::abs(static_cast<uint8_t>(a[at]) - static_cast<uint8_t>(b[at]));
                // A pixel outside the box but within the widened rectangle counts for neither
                // limit.
                if (box.contains(x, y))
                    inside = std::max(inside, d);
                else if (!near.contains(x, y))
                    outside = std::max(outside, d);
            }
        // Inside, one clearly changed pixel is enough, since letters leave much of the box
        // untouched. Outside, the largest difference in the picture counts.
        EXPECT_GE(inside, 60) << "picture " << f;
        EXPECT_LE(outside, 3) << "picture " << f;
    }
}

} // namespace
