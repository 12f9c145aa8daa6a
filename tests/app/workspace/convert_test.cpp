// A real RealMedia file through the list and the engine.
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "FRMVideoItem.h"
#include "FRMVideoList.h"
#include "TestSupport.h"
#include "UnitMainThreadHost.h"
#include "UnitPfDataAdapter.h"
#include "WorkspaceFakes.h"
#include "inspector/FFDecode.h"

namespace {

TProfile* FindProfile(TPfDataAdapter& adapter, const QString& id) {
    const TCategoryList& categories = adapter.Service->General().Categories;
    for (int i = 0; i < categories.Count(); ++i)
        for (const auto& profile : categories.Category(i).Profiles)
            if (profile->UniqueId == id)
                return profile.get();
    return nullptr;
}

TEST(ConvertTest, AGeneratedRealMediaFileConvertsWithTheChosenProfile) {
    EnsureApplication();
    TQtMainThreadHost host;
    TPfDataAdapter adapter;
    ASSERT_TRUE(adapter.Loaded) << adapter.LoadError.toStdString();
    QTemporaryDir out;
    adapter.SetOutputFolder(out.path());
    QStringList log;
    adapter.AttachLogBox({[&](const QString& line) { log << line; }, nullptr});
    RecordingDialogs dialogs;
    TVideoListFrm list(adapter, dialogs);

    const QString source = QString::fromStdString(testsupport::Fixture("rv20_ac3.rm"));
    list.AddFiles({source, QString::fromStdString(testsupport::Fixture("mpeg4_mp3.avi"))});
    ASSERT_EQ(list.Rows().size(), 1);
    EXPECT_EQ(dialogs.Shown.size(), 1) << "the AVI is refused";
    TVidoeItemFrm* row = list.Rows().first();
    EXPECT_EQ(row->Info().SourceSize, "320x240");
    EXPECT_EQ(row->Thumbnail().size(), QSize(320, 240));

    TProfile* mp4 = FindProfile(adapter, QStringLiteral("P101"));
    ASSERT_NE(mp4, nullptr);
    list.SelectRow(row->Info().Key, {}, &row->Info());
    adapter.SetCurrentProfile(mp4);
    ASSERT_EQ(row->Info().Profile, mp4);
    ASSERT_TRUE(list.StartConversion()) << log.join('\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list.Converting(); }, 120000)) << log.join('\n').toStdString();

    EXPECT_EQ(row->findChild<QLabel*>("lblStatu")->text(), "转换完成") << log.join('\n').toStdString();
    const QStringList outputs = QDir(out.path()).entryList(QDir::Files);
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_TRUE(QRegularExpression(R"(^rv20_ac3_\(new\)_[A-Za-z]{4}\.mp4$)").match(outputs[0]).hasMatch())
        << outputs[0].toStdString();

    ffe::TFFDecoder decoder;
    ASSERT_TRUE(decoder.OpenFile(QDir(out.path()).filePath(outputs[0]).toStdString())) << decoder.LastError();
    const std::string info = decoder.GetFileInfoText();
    EXPECT_NE(info.find(": Video: h264"), std::string::npos) << info;
    EXPECT_NE(info.find(": Audio: aac"), std::string::npos) << info;
    EXPECT_TRUE(decoder.DecodeNextFrame(-1)) << decoder.LastError();
}

} // namespace
