// A real RealMedia file through the list and the engine.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppTestSupport.h"
#include "FRMVideoItem.h"
#include "FRMVideoList.h"
#include "TestSupport.h"
#include "UnitMainThreadHost.h"
#include "UnitPfDataAdapter.h"
#include "UnitTools.h"
#include "WorkspaceFakes.h"
#include "inspector/FFDecode.h"

namespace {

// Runs real conversions: the host, the adapter, the list and the engine are the real ones, and
// only the dialogs are recorded instead of shown. A test adds media files to the list, gives the
// selected row a profile through the adapter, starts the conversion and lets Qt's event loop run
// until Converting() turns false. It then judges the result by the output files, the rows' state
// labels, the log lines and the recorded messages.
class ConvertTest : public ::testing::Test {
protected:
    // The application must exist before the widgets, and the adapter must have loaded before the
    // list is built on it. If the assertion fails, gtest skips the test body but still runs
    // TearDown, which finds list empty.
    void SetUp() override {
        EnsureApplication();
        host = std::make_unique<TQtMainThreadHost>();
        adapter = std::make_unique<TPfDataAdapter>();
        ASSERT_TRUE(adapter->Loaded) << adapter->LoadError.toStdString();
        // The lines land in log, which the tests search for errors and print when a check fails.
        adapter->AttachLogBox({[this](const QString& line) { log << line; }, nullptr});
        list = std::make_unique<TVideoListFrm>(*adapter, dialogs);
    }
    // The list goes first, while the host, the adapter and dialogs are all still alive. The
    // adapter is left to the member's own destructor.
    void TearDown() override {
        list.reset();
        host.reset();
    }
    // Converts the row into folder; the output's path.
    QString Convert(TVidoeItemFrm* row, const QString& folder) {
        adapter->SetOutputFolder(folder);
        // Selected again on each call, because a finished row leaves the selection and a second
        // conversion of the same row would otherwise have nothing to start.
        list->SelectRow(row->Info().Key, {}, &row->Info());
        // The end of a conversion reaches the list through Qt's event loop, so the wait has to
        // keep that loop running. A refused start and a wait of more than 120 s both give an empty
        // path.
        if (!list->StartConversion() || !QTest::qWaitFor([&] { return !list->Converting(); }, 120000))
            return {};
        // The folder must be empty before the call: two files in it count as a failure just as
        // none does. A caller that converts twice needs two folders.
        const QStringList outputs = QDir(folder).entryList(QDir::Files);
        return outputs.size() == 1 ? QDir(folder).filePath(outputs[0]) : QString();
    }

    std::unique_ptr<TQtMainThreadHost> host;
    std::unique_ptr<TPfDataAdapter> adapter;
    QStringList log;
    RecordingDialogs dialogs;
    std::unique_ptr<TVideoListFrm> list;
};

// The first picture of a file, as the inspector decodes it.
ffe::Bitmap FirstPicture(const QString& path) {
    ffe::TFFDecoder decoder;
    ffe::Bitmap bitmap;
    // These checks are EXPECT and not ASSERT because a fatal gtest assertion can't be used in a
    // function that returns a value. After a failure the steps go on, and the test is already
    // marked as failed.
    EXPECT_TRUE(decoder.OpenFile(path.toStdString())) << decoder.LastError();
    EXPECT_TRUE(decoder.DecodeNextFrame(-1)) << decoder.LastError();
    EXPECT_TRUE(decoder.CopyToBitmap(bitmap)) << decoder.LastError();
    return bitmap;
}

TEST_F(ConvertTest, AGeneratedRealMediaFileConvertsWithTheChosenProfile) {
    QTemporaryDir out;
    adapter->SetOutputFolder(out.path());
    // From here the local references hide the fixture's pointers of the same names, hence the dots
    // instead of arrows below.
    TVideoListFrm& list = *this->list;
    TPfDataAdapter& adapter = *this->adapter;

    const QString source = QString::fromStdString(testsupport::Fixture("rv20_ac3.rm"));
    list.AddFiles({source.toUtf8(), QByteArray::fromStdString(testsupport::Fixture("mpeg4_mp3.avi"))});
    // Fatal, because the code below takes the first row, which an empty list doesn't have.
    ASSERT_EQ(list.Rows().size(), 1);
    EXPECT_EQ(dialogs.Shown.size(), 1) << "the AVI is refused";
    TVidoeItemFrm* row = list.Rows().first();
    EXPECT_EQ(row->Info().SourceSize, "320x240");
    EXPECT_EQ(row->Thumbnail().size(), QSize(320, 240));

    TProfile* mp4 = FindProfile(adapter, QStringLiteral("P101"));
    ASSERT_NE(mp4, nullptr);
    // The row is selected before the profile is set, since the list hands a newly set profile to
    // the selection. The assertion after it proves that the profile arrived.
    list.SelectRow(row->Info().Key, {}, &row->Info());
    adapter.SetCurrentProfile(mp4);
    ASSERT_EQ(row->Info().Profile, mp4);
    ASSERT_TRUE(list.StartConversion()) << log.join('\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list.Converting(); }, 120000)) << log.join('\n').toStdString();

    EXPECT_EQ(row->findChild<QLabel*>("lblStatu")->text(), "转换完成") << log.join('\n').toStdString();
    const QStringList outputs = QDir(out.path()).entryList(QDir::Files);
    ASSERT_EQ(outputs.size(), 1);
    // The name is the source's base name, the mark _(new)_, four letters that differ between runs
    // and the profile's extension, for example rv20_ac3_(new)_AbCd.mp4.
    EXPECT_TRUE(QRegularExpression(R"(^rv20_ac3_\(new\)_[A-Za-z]{4}\.mp4$)").match(outputs[0]).hasMatch())
        << outputs[0].toStdString();

    // The output is opened again with the inspector's decoder, so success doesn't rest on the
    // row's label alone. Decoding a frame at the end shows that there are pictures behind the
    // header.
    ffe::TFFDecoder decoder;
    ASSERT_TRUE(decoder.OpenFile(QDir(out.path()).filePath(outputs[0]).toStdString())) << decoder.LastError();
    const std::string info = decoder.GetFileInfoText();
    EXPECT_NE(info.find(": Video: h264"), std::string::npos) << info;
    EXPECT_NE(info.find(": Audio: aac"), std::string::npos) << info;
    EXPECT_TRUE(decoder.DecodeNextFrame(-1)) << decoder.LastError();
}

} // namespace

// Converts one row twice, first without and then with a watermark, and compares the first picture
// of both outputs pixel by pixel.
TEST_F(ConvertTest, TheWatermarkChangesTheOutputPicturesInsideItsBoxOnlyFromTheFirstOn) {
    list->AddFiles({QByteArray::fromStdString(testsupport::Fixture("rv20_ac3.rm"))});
    ASSERT_EQ(list->Rows().size(), 1);
    TVidoeItemFrm* row = list->Rows().first();
    list->SelectRow(row->Info().Key, {}, &row->Info());
    adapter->SetCurrentProfile(FindProfile(*adapter, QStringLiteral("P103")));
    // Stops here if the profile wasn't found or didn't reach the row, as the settings below are
    // meant to adjust a chosen profile.
    ASSERT_NE(row->Info().Profile, nullptr);
    // A picture a quarter of the source's, at a rate that keeps it sharp.
    row->Info().Size = QStringLiteral("160x120");
    // Size and bitrate are set in the row's own Info and stay there for both conversions, so the
    // two outputs differ by the mark alone.
    row->Info().VideoBitrate = QStringLiteral("4000K");

    // One folder for each conversion, because Convert accepts exactly one file in its folder.
    QTemporaryDir plainDir, markedDir;
    const QString plain = Convert(row, plainDir.path());
    ASSERT_FALSE(plain.isEmpty()) << log.join('\n').toStdString();
    auto mark = std::make_unique<TWarterMarkEft>();
    mark->Text = QStringLiteral("WM");
    // Left and Top are percentages of the output picture: 50 % of 160 is x = 80 and 50 % of 120 is
    // y = 60, the corner of the box checked below.
    mark->Left = 50;
    mark->Top = 50;
    // The row's Info owns the mark from here on, and the local pointer is null.
    row->Info().WaterMark = std::move(mark);
    const QString marked = Convert(row, markedDir.path());
    ASSERT_FALSE(marked.isEmpty()) << log.join('\n').toStdString();

    const ffe::Bitmap a = FirstPicture(plain), b = FirstPicture(marked);
    // The loops below take their bounds from the first picture and read the second at the same
    // places, so the output size has to be right before they run.
    ASSERT_EQ(a.width(), 160);
    ASSERT_EQ(b.height(), 120);
    // The mark's corner is at half the output picture; the coder's blocks
    // around it may carry some of the change.
    const QRect box(80, 60, 80, 60);
    // Grows the box by 16 pixels to the left and upwards, to the corner (64, 44). Its right and
    // bottom sides already lie on the picture's edges, so they stay.
    const QRect near = box.adjusted(-16, -16, 0, 0);
    int inside = 0, outside = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            // Three zones: in the box, pixels that differ clearly are counted; outside the margin,
            // the greatest difference is kept; between them nothing is measured. So (70, 50) is
            // skipped, while (60, 50) counts as outside.
            const int d = Difference(a.pixel(x, y), b.pixel(x, y));
            if (box.contains(x, y))
                inside += d > 48;
            else if (!near.contains(x, y))
                outside = std::max(outside, d);
        }
    // The two numbers are of different kinds: inside is a count of pixels, outside is the largest
    // single difference. The limit of 8 leaves room for the noise of two separate encodings.
    EXPECT_GT(inside, 20) << "the text is on the first picture";
    EXPECT_LE(outside, 8) << "nothing changes away from the mark";
}

TEST_F(ConvertTest, EmptyAndNonMediaFilesAreSkippedWithTheirNames) {
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.rm"));
    const QString text = dir.filePath(QStringLiteral("notes.rm"));
    // Opening for writing creates the file with no bytes in it. The temporary QFile closes it at
    // the end of the statement.
    QFile(empty).open(QIODevice::WriteOnly);
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a film\n");
    // QFile buffers what is written, so the text must be flushed by closing before the list opens
    // the file.
    notes.close();
    // The good file comes last, which shows that the refused ones before it don't end the add.
    list->AddFiles({empty.toUtf8(), text.toUtf8(), QByteArray::fromStdString(testsupport::Fixture("rv20_video_only.rm"))});
    ASSERT_EQ(list->Rows().size(), 1);
    EXPECT_EQ(list->Rows().first()->Info().FileName, "rv20_video_only.rm");
    for (const QString& name : {empty, text})
        EXPECT_EQ(log.filter(QStringLiteral("***文件打开失败: ") + name).size(), 1) << log.join('\n').toStdString();
    // Both named in one message, with what is wrong in words.
    EXPECT_EQ(dialogs.Shown, QStringList{"以下 2 个文件无法添加到列表:\n" + empty + ": 不是 RealMedia 文件\n" + text +
                                         ": 不是 RealMedia 文件"});
}

TEST_F(ConvertTest, APausedConversionStoppedEndsIdleWithItsRowsStopped) {
    list->AddFiles({QByteArray::fromStdString(testsupport::Fixture("rv20_long.rm")),
                    QByteArray::fromStdString(testsupport::Fixture("rv20_ac3.rm"))});
    ASSERT_EQ(list->Rows().size(), 2);
    QTemporaryDir out;
    adapter->SetOutputFolder(out.path());
    list->SelectAll();
    adapter->SetCurrentProfile(FindProfile(*adapter, QStringLiteral("P101")));
    ASSERT_TRUE(list->StartConversion()) << log.join('\n').toStdString();
    list->PauseResume(2); // a paused conversion stops too
    list->StopConversion();
    // The list may still be converting when StopConversion returns, until the terminations have
    // been delivered by the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->Converting(); }, 60000));
    for (TVidoeItemFrm* row : list->Rows())
        EXPECT_EQ(row->findChild<QLabel*>("lblStatu")->text(), "已终止");
    // Lines that begin with *** report errors. A stop asked for by the user must not write one.
    EXPECT_TRUE(log.filter(QStringLiteral("***")).isEmpty()) << log.join('\n').toStdString();
    // Idle with no tasks: the same rows start again.
    list->SelectAll();
    // The rows still hold the profile from the first run, so selecting them again is enough to
    // start.
    ASSERT_TRUE(list->StartConversion()) << log.join('\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->Converting(); }, 120000));
    for (TVidoeItemFrm* row : list->Rows())
        EXPECT_EQ(row->findChild<QLabel*>("lblStatu")->text(), "转换完成");
}

// A name whose bytes are not UTF-8, found in a folder: shown with its odd
// bytes escaped, opened and converted by those bytes.
TEST_F(ConvertTest, ANameThatIsNotUtf8IsFoundInAFolderShownEscapedAndConverted) {
    QTemporaryDir in, out;
    // The bytes 0xFF and 0xFE never occur in UTF-8. The path is kept as a QByteArray because a
    // trip through QString would not bring them back unchanged.
    const QByteArray name = QFile::encodeName(in.path()) + "/film \xff\xfe.rm";
    std::error_code error;
    ASSERT_TRUE(std::filesystem::copy_file(testsupport::Fixture("rv20_ac3_2s.rm"), name.toStdString(), error))
        << error.message();
    // The pattern is in capitals and the file's extension is not: the search must ignore case and
    // still return the exact bytes of the name.
    const QByteArrayList found = TPFTools::FindMediaFiles(QFile::encodeName(in.path()), QStringLiteral("*.RM"));
    ASSERT_EQ(found, QByteArrayList{name});
    list->AddFiles(found);
    ASSERT_EQ(list->Rows().size(), 1) << dialogs.Shown.join('\n').toStdString();
    TVidoeItemFrm* row = list->Rows().first();
    // Each odd byte is shown as a backslash, an x and two hex digits; the rest of the name stays
    // as it is.
    EXPECT_EQ(row->Info().FileName, "film \\xff\\xfe.rm");
    EXPECT_EQ(row->findChild<QLabel*>("lblSourceName")->text(), "film \\xff\\xfe.rm");
    adapter->SetCurrentProfile(nullptr);
    list->SelectRow(row->Info().Key, {}, &row->Info());
    adapter->SetCurrentProfile(FindProfile(*adapter, QStringLiteral("P101")));
    // The returned path is not used, since a QString can't carry these bytes faithfully. The
    // output is looked up by its bytes below.
    Convert(row, out.path());
    EXPECT_EQ(row->findChild<QLabel*>("lblStatu")->text(), "转换完成") << log.join('\n').toStdString();
    // The output's name is made of the source's bytes.
    std::vector<std::filesystem::path> outputs;
    for (const auto& entry : std::filesystem::directory_iterator(QFile::encodeName(out.path()).toStdString()))
        outputs.push_back(entry.path());
    ASSERT_EQ(outputs.size(), 1u);
    // With 0 as the start position rfind tries only the beginning of the name, so a result of 0
    // means that the name starts with this text.
    EXPECT_EQ(outputs[0].filename().string().rfind("film \xff\xfe_(new)_", 0), 0u) << outputs[0];
    ffe::TFFDecoder decoder;
    ASSERT_TRUE(decoder.OpenFile(outputs[0].string())) << decoder.LastError();
}

// Real damaged files: the ones the list refuses are named in one message
// with what is wrong; a cut RV40 file converts as far as it can be read and
// ends with its warning; a file with nothing to convert fails, told at the
// batch's end.
TEST_F(ConvertTest, RealDamagedFilesAreRefusedOrEndInTheirOwnStatesToldInWords) {
    SKIP_WITHOUT_EXTRA_MEDIA();
    QTemporaryDir dir, out;
    const auto extra = [](const char* name) { return QByteArray::fromStdString(testsupport::ExtraMedia(name)); };
    // The first 60 % of a RealProducer RV40 file.
    const QByteArray cut = QFile::encodeName(dir.filePath("cut.rv"));
    {
        // The inner block closes both files at its end, so the cut copy is complete on disk before
        // the list opens it.
        QFile whole(QString::fromUtf8(extra("Producer11-02.rv")));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile part(QFile::decodeName(cut));
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        // Multiplied before dividing to lose less to integer division: 1009 bytes give 6054 / 10 =
        // 605, while 1009 / 10 * 6 would give 600.
        part.write(whole.read(whole.size() * 6 / 10));
    }
    list->AddFiles({extra("rmvb_truncated-8192.rmvb"), extra("Real.rm"), extra("DSC_0009.rmhd"), cut,
                    extra("Real.ra")});
    // The empty name yields the folder's path as the messages show it, ready to be put before each
    // file name.
    const QString shown = TPFTools::DisplayName(extra(""));
    ASSERT_EQ(dialogs.Shown.size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(dialogs.Shown[0], "以下 2 个文件无法添加到列表:\n" + shown + "Real.rm: RealMedia 文件已损坏或不完整\n" + shown +
                                    "DSC_0009.rmhd: 不支持 RealMedia HD 文件");
    // The details keep the engine's own text, the same for both files, while the message above
    // tells them apart in words.
    EXPECT_EQ(dialogs.Details[0], shown + "Real.rm: Invalid data found when processing input\n" + shown +
                                      "DSC_0009.rmhd: Invalid data found when processing input");
    // The cut RealMedia file's header is whole: it is admitted.
    ASSERT_EQ(list->Rows().size(), 3);

    // Drops the message about refused files, so that the count below sees only the one from the
    // end of the batch.
    dialogs.Shown.clear();
    adapter->SetOutputFolder(out.path());
    list->SelectAll();
    adapter->SetCurrentProfile(FindProfile(*adapter, QStringLiteral("P101")));
    ASSERT_TRUE(list->StartConversion()) << log.join('\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->Converting(); }, 120000));
    QStringList states;
    for (const TVidoeItemFrm* row : list->Rows())
        states << row->findChild<QLabel*>("lblStatu")->text();
    // In row order: the truncated file fails, the cut one finishes with warnings, and the last has
    // nothing to convert. The warning doesn't count as a failure, so the message below speaks of
    // two files.
    EXPECT_EQ(states, QStringList({"已终止", "完成\n(有警告)", "已终止"}));
    EXPECT_FALSE(list->Rows()[1]->findChild<QLabel*>("lblStatu")->toolTip().isEmpty());
    ASSERT_EQ(dialogs.Shown.size(), 1);
    // In the order the tasks ended.
    EXPECT_TRUE(dialogs.Shown[0].startsWith("以下 2 个文件转换失败:\n")) << dialogs.Shown[0].toStdString();
    // The leading line break ties each name to the start of a line. The two failures are looked
    // for separately because either task may end first.
    EXPECT_TRUE(dialogs.Shown[0].contains("\n" + shown + "rmvb_truncated-8192.rmvb: RealMedia 文件已损坏或不完整"));
    EXPECT_TRUE(dialogs.Shown[0].contains("\n" + shown + "Real.ra: 文件中没有音频或视频数据"));
}
