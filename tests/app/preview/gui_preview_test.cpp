// On a real X server: the panel playing a RealMedia file and the effects
// editor playing it under the crop masks. Each screenshot is kept in the
// build tree ($RMCONV_SCREENSHOTS).
#include <gtest/gtest.h>

#include <set>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QToolButton>

#include "FFPlayerAdapter.h"
#include "FMEffects.h"
#include "FRMPlayControl.h"
#include "PreviewTestSupport.h"
#include "TestSupport.h"
#include "VideoSurface.h"
#include "ScreenTestSupport.h"

using namespace previewtest;
using namespace std::chrono_literals;

namespace {

class OnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        testsupport::LoadEngine(true);
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        // A real recording kept with the tests: RealVideo 3 with cook sound, 176x144.
        item.FilePath = QString::fromStdString(testsupport::Media("test.rm"));
    }
    Workspace ws;
    TMediaInfo item;
};

TEST_F(OnScreen, ThePanelAndThenTheEditorPlayAFile) {
    TPlayControlFrm panel(ws.adapter, TFFPlayerAdapter::Factory());
    panel.show();
    ws.adapter.SetCurrentItem(nullptr);
    WaitFor([] { return false; }, 200ms);
    // The check tells the caption on black from a picture.
    EXPECT_FALSE(LooksLikeAPicture(Screenshot(&panel, "panel_no_video"), In(panel.spnlPlay, &panel)));
    ws.adapter.SetCurrentItem(&item);
    panel.sbtbtnCanPlay->click();
    ASSERT_TRUE(WaitFor([&] { return panel.spnlPlay->FramesPainted() > 10; }, 10s));
    WaitFor([] { return false; }, 300ms);
    const QString before = panel.lblTime->text();
    const QImage first = Screenshot(&panel, "panel_playing");
    EXPECT_TRUE(LooksLikeAPicture(first, In(panel.spnlPlay, &panel)));
    ASSERT_TRUE(WaitFor([&] { return panel.lblTime->text() != before; }, 5s));
    Screenshot(&panel, "panel_playing_later");

    // The editor's own player plays while the panel's is released.
    panel.SetPlayerActive(false);
    item.Crop = std::make_unique<TCropEft>();
    *item.Crop = {true, 20, 20, 20, 20};
    RecordingDialogs dialogs;
    TEffectForm editor(ws.adapter, std::make_unique<TFFPlayerAdapter>(), dialogs);
    editor.StartPage = 1;
    editor.show();
    ASSERT_TRUE(WaitFor([&] { return editor.spnlOriginalVdo->FramesPainted() > 10; }, 10s));
    WaitFor([] { return false; }, 300ms);
    const QImage shot = Screenshot(&editor, "editor_cropped");
    const QRect video = In(editor.spnlOriginalVdo, &editor);
    EXPECT_TRUE(IsBlack(shot, In(editor.spnlhideTop, &editor)));
    EXPECT_TRUE(IsBlack(shot, In(editor.spnlhideLeft, &editor)));
    EXPECT_TRUE(IsBlack(shot, In(editor.spnlhideBtm, &editor)));
    const QRect uncovered(video.left() + editor.Crop.Frame.left(),
                          video.top() + editor.Crop.Frame.top(), editor.Crop.Frame.width(),
                          editor.Crop.Frame.height());
    EXPECT_TRUE(LooksLikeAPicture(shot, uncovered));
    editor.reject();
    panel.SetPlayerActive(true);
    EXPECT_NE(panel.Player(), nullptr);
}

} // namespace
