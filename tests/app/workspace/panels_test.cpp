// The parameter panels and the output panel through their real boxes, over
// the shipped catalog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include "FRMAllParams.h"
#include "FRMCtrlPanel.h"
#include "FRMQuickParams.h"
#include "UnitCatalogBoxes.h"
#include "UnitFrameBar.h"
#include "UnitOptionBuilder.h"
#include "WindowTestSupport.h"

using namespace windowtest;

namespace {

// A user's choice in a drop-down box: what the box then emits.
void Choose(QComboBox* box, const QString& text) {
    // findText gives -1 for a text the box does not hold. The assertion then ends this helper
    // alone: the calling test goes on with the box unchanged.
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    // setCurrentIndex emits currentIndexChanged but not activated, which Qt keeps for a choice
    // made by the user, so the signal is sent by hand, after the index is in place.
    emit box->activated(index);
}

// Both panels share one adapter and know each other as peers, so a test can change a box in one
// and read the result in the item and in the other panel.
class Panels : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        adapter_ = std::make_unique<TPfDataAdapter>();
        ASSERT_TRUE(adapter_->Loaded) << adapter_->LoadError.toStdString();
        adapter_->OutputFolder = output_.path();
        quick_ = std::make_unique<TQuickParamsFrm>(*adapter_);
        all_ = std::make_unique<TAllParamsFrm>(*adapter_, dialogs_);
        const auto refresh = [this] { ++estimates_; };
        // Peers are linked after both panels exist, since each one is handed the other's pointer.
        // The refresh callback only counts its calls in estimates_.
        quick_->SetPeers(refresh, all_.get());
        all_->SetPeers(refresh, quick_.get());
    }

    // An item of the given profile made current, as a row click does.
    TMediaInfo& Current(const char* profileId) {
        // The fixture owns the item, so the returned reference is good until the next call of
        // Current or the end of the test. A null profileId gives an item without a profile.
        item_ = std::make_unique<TMediaInfo>();
        item_->DurationText = QStringLiteral("00:01:30");
        if (profileId) {
            TProfile* profile = FindProfile(*adapter_, QString::fromLatin1(profileId));
            EXPECT_NE(profile, nullptr) << profileId;
            ApplyProfile(*item_, profile);
        }
        adapter_->SetCurrentItem(item_.get());
        return *item_;
    }

    template <class W>
    W* Quick(const char* name) const {
        return quick_->findChild<W*>(QString::fromLatin1(name));
    }
    template <class W>
    W* All(const char* name) const {
        return all_->findChild<W*>(QString::fromLatin1(name));
    }

    ScopedEnv env_{"RMCONV_DATA_DIR", ShippedFolder()};
    QTemporaryDir output_;
    RecordingDialogs dialogs_;
    std::unique_ptr<TPfDataAdapter> adapter_;
    std::unique_ptr<TQuickParamsFrm> quick_;
    std::unique_ptr<TAllParamsFrm> all_;
    std::unique_ptr<TMediaInfo> item_;
    int estimates_ = 0;
};

TEST(QualityRule, FirstIsLowLastIsHighTheCodecsOwnIsNormalAnyOtherIsCustom) {
    const QStringList rates = {"256K", "384K", "768K", "2000K"};
    // Traced with 768K as the codec's own rate: 256K is first in the list, 2000K last, 768K equals
    // the codec's own, and 384K is in the list but none of these. The word default is not matched
    // to Normal here, although BitrateFor writes it for Normal.
    const struct {
        const char* value;
        TQuality quality;
    } cases[] = {{"256K", TQuality::Low},    {"2000K", TQuality::High},  {"768K", TQuality::Normal},
                 {"384K", TQuality::Custom}, {"default", TQuality::Custom}};
    for (const auto& c : cases)
        EXPECT_EQ(QualityOf(rates, QString::fromLatin1(c.value), "768K"), c.quality) << c.value;
    EXPECT_EQ(BitrateFor(TQuality::High, rates), "2000K");
    EXPECT_EQ(BitrateFor(TQuality::Low, rates), "256K");
    EXPECT_EQ(BitrateFor(TQuality::Normal, rates), "default");
    EXPECT_EQ(BitrateFor(TQuality::Custom, rates), std::nullopt);
}

TEST_F(Panels, TheQuickPanelShowsTheItemsQualityAndNormalStoresDefault) {
    TMediaInfo& item = Current("P101");
    auto* video = Quick<QComboBox>("cbbVQuality");
    auto* audio = Quick<QComboBox>("cbbAQuality");
    EXPECT_TRUE(video->isEnabled());
    EXPECT_EQ(video->currentText(), "普通");
    EXPECT_TRUE(Quick<QPlainTextEdit>("mmoProDescrip")->toPlainText().startsWith(item.Profile->FullName));
    EXPECT_EQ(Quick<QComboBox>("cbbFrmSize")->count(), item.VideoCodc->SizeItems->size());

    // rates[1] can stand for a custom rate only while it is neither the last entry nor the codec's
    // own rate, so the catalog's list needs at least three entries for these cases.
    const QStringList rates = *item.VideoCodc->BitrateItems;
    const struct {
        QString value;
        const char* shown;
    } cases[] = {{rates.first(), "低(输出文件小)"},
                 {rates.last(), "高(输出文件大)"},
                 {item.VideoCodc->Bitrate, "普通"},
                 {rates[1], "自定义"}};
    for (const auto& c : cases) {
        // Writing to the item directly tells no panel, so the box is refilled by hand before it is
        // read.
        item.VideoBitrate = c.value;
        quick_->FillControlData();
        EXPECT_EQ(video->currentText(), QString::fromUtf8(c.shown)) << c.value.toStdString();
    }

    Choose(video, "普通");
    EXPECT_EQ(item.VideoBitrate, "default");
    // One call in total: the refills in the loop above asked for no estimate, and one choice in
    // the box asks for one, though Choose also changes the index.
    EXPECT_EQ(estimates_, 1);
    Choose(video, "高(输出文件大)");
    EXPECT_EQ(item.VideoBitrate, rates.last());
    // The full panel followed: its bit rate box shows the new value.
    EXPECT_EQ(All<QComboBox>("cbbBitrate")->currentText(), rates.last());

    Choose(audio, "低(输出文件小)");
    EXPECT_EQ(item.AudioBitrate, item.AudioCodc->BitrateItems->first());
    EXPECT_EQ(All<QComboBox>("cbbABitrate")->currentText(), item.AudioBitrate);

    // A picture size from the quick panel reaches the item and the full panel.
    Choose(Quick<QComboBox>("cbbFrmSize"), "640x480");
    EXPECT_EQ(item.Size, "640x480");
    EXPECT_EQ(All<QComboBox>("cbbFrmSize")->currentText(), "640x480");
}

TEST_F(Panels, FiftyPercentVolumeReachesTheTaskAs128) {
    TMediaInfo& item = Current("P101");
    auto* volume = All<QComboBox>("cbbVolumn");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->currentText(), "100%");
    EXPECT_EQ(volume->count(), 7);
    Choose(volume, "50%");
    // The item keeps percent while the task options use another scale, where 50 becomes 50 * 256 /
    // 100 = 128.
    EXPECT_EQ(item.Volume, 50);

    item.FilePath = output_.filePath("film.rm");
    item.FileName = "film.rm";
    ffe::TOutputOptions options;
    QString error;
    ASSERT_TRUE(BuildOutputOptions(item, output_.path(), DefaultRandomLetters(), options, error))
        << error.toStdString();
    EXPECT_EQ(options.AudioVolume, 128);
}

TEST_F(Panels, TheMetadataPageShowsOnlyForProfilesWithMetadata) {
    TFrameBar* bar = all_->FrameBar();
    // The metadata page is counted even while hidden, so page numbers stay the same whether or not
    // a profile has metadata.
    ASSERT_EQ(bar->Count(), 4);
    EXPECT_FALSE(bar->ItemVisible(TAllParamsFrm::PageMetadata));
    for (int page = 0; page < 3; ++page)
        EXPECT_TRUE(bar->Expanded(page) && bar->Frame(page)) << page;

    Current("P101"); // with <metadata/>
    EXPECT_TRUE(bar->ItemVisible(TAllParamsFrm::PageMetadata));
    EXPECT_NE(all_->findChild<QFrame*>("FRMParamMetadata"), nullptr);
    Current("P102"); // without
    EXPECT_FALSE(bar->ItemVisible(TAllParamsFrm::PageMetadata));
}

TEST_F(Panels, TheFullPanelFillsItsPagesAndAppliesACodecChoice) {
    TMediaInfo& item = Current("P101");
    auto* codecs = All<QComboBox>("cbbVCdec");
    EXPECT_EQ(codecs->count(), int(item.Profile->VideoCodecs.size()));
    EXPECT_EQ(codecs->currentText(), item.Profile->DefaultVCodec);
    EXPECT_EQ(All<QComboBox>("cbbExtName")->currentText(), item.Profile->ExtName);
    EXPECT_EQ(All<QTimeEdit>("sTimePickerEnd")->time(), QTime(0, 1, 30));
    EXPECT_FALSE(All<QTimeEdit>("sTimePickerStart")->isEnabled());

    // Another codec: the item takes its values and both panels show them.
    const TVideoCodc& other = *item.Profile->VideoCodecs[1];
    Choose(codecs, other.Name);
    // Addresses are compared: the item points at the profile's own codec object, so the profile
    // has to outlive the item's use of it.
    EXPECT_EQ(item.VideoCodc, &other);
    EXPECT_EQ(item.VideoCodec, other.Codec);
    EXPECT_EQ(item.VideoBitrate, other.Bitrate);
    EXPECT_EQ(codecs->currentText(), other.Name);
    EXPECT_EQ(Quick<QComboBox>("cbbVQuality")->currentText(), "普通");
    EXPECT_GE(estimates_, 1);

    Choose(All<QComboBox>("cbbExtName"), item.Profile->Extensions->last());
    EXPECT_EQ(item.OutputExt, item.Profile->Extensions->last());

    // A start time the program sets at or after the end is refused.
    auto* start = All<QTimeEdit>("sTimePickerStart");
    // The end is 00:01:30. One minute is before it and passes in silence; 00:01:30 equals it and
    // is refused, with one message and the box back at zero rather than at the last accepted time.
    start->setTime(QTime(0, 1, 0));
    EXPECT_TRUE(dialogs_.Shown.isEmpty());
    start->setTime(QTime(0, 1, 30));
    EXPECT_EQ(start->time(), QTime(0, 0));
    EXPECT_EQ(dialogs_.Shown, QStringList{"开始时间不能大于或等于结束时间"});
}

TEST_F(Panels, ACurrentItemWithoutProfileOrConvertingLeavesThePanelsUnusable) {
    TMediaInfo& item = Current(nullptr);
    const auto quickBoxes = {"cbbScreen", "cbbFrmSize", "cbbVQuality", "cbbAQuality"};
    for (const char* name : quickBoxes)
        EXPECT_FALSE(Quick<QComboBox>(name)->isEnabled()) << name;
    EXPECT_EQ(Quick<QPlainTextEdit>("mmoProDescrip")->toPlainText(), "未选择方案");
    EXPECT_EQ(All<QComboBox>("cbbVCdec")->count(), 0);
    EXPECT_FALSE(All<QComboBox>("cbbVCdec")->isEnabled());
    EXPECT_EQ(All<QComboBox>("cbbVolumn")->currentText(), "100%");

    // A profile chosen while the current item did not take it: still the
    // no-profile state, and a box choice changes nothing.
    adapter_->SetCurrentProfile(FindProfile(*adapter_, "P101"));
    EXPECT_FALSE(Quick<QComboBox>("cbbVQuality")->isEnabled());
    EXPECT_EQ(Quick<QPlainTextEdit>("mmoProDescrip")->toPlainText(), "未选择方案");
    // The handlers are called directly because a disabled box gives the user no way to reach them.
    // They must leave the item's empty bit rate and zero volume alone.
    quick_->cbbVQualityChange(0);
    all_->cbbVolumnChange(0);
    EXPECT_EQ(item.VideoBitrate, "");
    EXPECT_EQ(item.Volume, 0);

    // A converting item with a profile: shown, not changeable.
    ApplyProfile(item, FindProfile(*adapter_, "P101"));
    // Neither ApplyProfile nor the flag is relied on to redraw the panels; the SetCurrentProfile
    // call that follows does it, so the flag is set first.
    item.Converting = true;
    adapter_->SetCurrentProfile(item.Profile);
    EXPECT_EQ(Quick<QComboBox>("cbbVQuality")->currentText(), "普通");
    for (const char* name : quickBoxes)
        EXPECT_FALSE(Quick<QComboBox>(name)->isEnabled()) << name;
    EXPECT_FALSE(All<QComboBox>("cbbVCdec")->isEnabled());
    EXPECT_EQ(All<QComboBox>("cbbVCdec")->currentText(), item.Profile->DefaultVCodec);
}

class OutputPanel : public ::testing::Test {
protected:
    void SetUp() override { App(); }

    // The folder is set before the panel is built because the panel creates it while being
    // constructed. The caller owns the panel and drops it before the fixture's adapter_ goes.
    std::unique_ptr<TCtrlPanelFrm> Make(const QString& outputFolder) {
        adapter_.OutputFolder = outputFolder;
        return std::make_unique<TCtrlPanelFrm>(adapter_, dialogs_, QIcon());
    }

    // Members are built in this order and before SetUp runs, so the variable is in place when
    // adapter_ is constructed.
    ScopedEnv env_{"RMCONV_DATA_DIR", ShippedFolder()};
    QTemporaryDir dir_;
    RecordingDialogs dialogs_;
    TPfDataAdapter adapter_;
};

TEST_F(OutputPanel, MakesEveryMissingLevelOfTheOutputFolder) {
    const QString deep = dir_.filePath("no/such/Documents/Video Converter");
    const auto panel = Make(deep);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_EQ(panel->findChild<QLineEdit*>("edtOutputBro")->text(), deep);
}

TEST_F(OutputPanel, AFolderThatCannotBeMadeIsLoggedAndTheProgramGoesOn) {
    // A plain file where a parent folder is needed makes the creation fail, whatever rights the
    // tests run with.
    QFile blocker(dir_.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Logged while no panel exists, so the new box has to pick up the text the adapter already
    // holds.
    adapter_.Log("before the box");
    const auto panel = Make(dir_.filePath("file/Video Converter"));
    const QString log = panel->findChild<QPlainTextEdit*>("mmoLog")->toPlainText();
    EXPECT_TRUE(log.contains("before the box")) << log.toStdString();
    EXPECT_TRUE(log.contains("***")) << log.toStdString();
}

TEST_F(OutputPanel, TheFolderIsCheckedWhenEditingEndsNotOnEveryKey) {
    const auto panel = Make(dir_.path());
    panel->show();
    auto* edit = panel->findChild<QLineEdit*>("edtOutputBro");
    edit->setFocus();
    edit->selectAll();
    const QString typed = dir_.filePath("sub");
    // A half-typed path such as one ending in su names no folder, so a check at each key would
    // already have shown a message.
    QTest::keyClicks(edit, typed);
    EXPECT_TRUE(dialogs_.Shown.isEmpty()) << dialogs_.Shown.join('\n').toStdString();
    EXPECT_EQ(edit->text(), typed);

    QTest::keyClick(edit, Qt::Key_Return); // the folder does not exist
    EXPECT_EQ(dialogs_.Shown, QStringList({"路径不存在或发生错误!"}));
    EXPECT_EQ(edit->text(), dir_.path());
    EXPECT_EQ(adapter_.OutputFolder, dir_.path());

    ASSERT_TRUE(QDir(dir_.path()).mkdir("sub"));
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(adapter_.OutputFolder, typed);
    EXPECT_EQ(dialogs_.Shown.size(), 1);

    // Browsing is checked the same way.
    dialogs_.Folder = dir_.filePath("gone");
    panel->findChild<QAction*>("actOutputBrowse")->trigger();
    EXPECT_EQ(dialogs_.Shown.last(), "路径不存在或发生错误!");
    EXPECT_EQ(adapter_.OutputFolder, typed);
}

TEST_F(OutputPanel, ShowsTheProfileOfTheCurrentItemAndAsksForOneWithout) {
    const auto panel = Make(dir_.path());
    auto* name = panel->findChild<QLineEdit*>("edtProfileName");
    TMediaInfo item;
    adapter_.SetCurrentItem(&item);
    EXPECT_EQ(name->text(), "请为媒体文件选择转换方案");
    ApplyProfile(item, FindProfile(adapter_, "P101"));
    // The same item is made current again, so the announcement must come even though the pointer
    // has not changed.
    adapter_.SetCurrentItem(&item);
    EXPECT_EQ(name->text(), item.Profile->FullName);
    // No item gives an empty name, unlike an item without a profile, which gives the prompt. It
    // also takes the local item's address out of the adapter before the item dies.
    adapter_.SetCurrentItem(nullptr);
    EXPECT_EQ(name->text(), "");

    int requests = 0;
    QObject::connect(panel.get(), &TCtrlPanelFrm::chooserRequested, [&] { ++requests; });
    panel->show();
    QTest::mouseClick(name, Qt::LeftButton);
    panel->findChild<QToolButton*>("btnOpenCvtWnd")->click();
    EXPECT_EQ(requests, 2);

    adapter_.Log("一行");
    adapter_.SetLogText("全部");
    // SetLogText replaces the log, so the line logged just before is gone.
    EXPECT_EQ(panel->findChild<QPlainTextEdit*>("mmoLog")->toPlainText(), "全部");
}

} // namespace
