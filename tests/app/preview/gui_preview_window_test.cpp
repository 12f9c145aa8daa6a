// On a real X server: the preview window shows a conversion's pictures, and
// closing it ends the previews while the conversion goes on.
#include <gtest/gtest.h>

#include <atomic>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "PreviewWindow.h"
#include "QtTestApp.h"
#include "ScreenTestSupport.h"
#include "TestSupport.h"
#include "encoder/FFEncode.h"

using namespace previewtest;
using namespace std::chrono_literals;

namespace {

TEST(OnScreenPreview, ThePreviewWindowShowsTheConversion) {
    App();
    testsupport::LoadEngine();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TQtPreviewer::Install();
    QTemporaryDir out;
    ffe::TFFEncoder encoder;
    std::atomic<bool> final{false};
    encoder.OnTerminate.Set([&](ffe::TCustomEncoder&, const ffe::TTerminateInfo& info) {
        if (info.TaskIndex == -1)
            final = true;
    });
    encoder.SetPreview(true);
    ffe::TOutputOptions o;
    o.AudioDisable = true;
    o.ExtOptions = "VCODEC=mpeg4";
    const int task = encoder.AddTask(testsupport::Fixture("rv20_long.rm"));
    ASSERT_GE(task, 0) << encoder.LastError();
    ASSERT_TRUE(encoder.SetOutputFile(task, QDir(out.path()).filePath("out.mp4").toStdString(), &o))
        << encoder.LastError();
    encoder.StartTask(1);
    TPreviewWindow* window = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<TPreviewWindow*>(w); p && p->isVisible())
                    window = p;
            return window != nullptr;
        },
        20s));
    WaitFor([] { return false; }, 300ms);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->size(), QSize(320, 240));
    EXPECT_TRUE(window->windowTitle().startsWith("00:00:0")) << window->windowTitle();
    const QImage shot = Screenshot(window, "preview_window");
    EXPECT_TRUE(LooksLikeAPicture(shot, window->rect()));
    // Closing ends the previews; the conversion goes on to its end.
    window->close();
    ASSERT_TRUE(WaitFor([&] { return final.load(); }, 60s));
    EXPECT_TRUE(QFileInfo(QDir(out.path()).filePath("out.mp4")).size() > 0);
    ffe::SetPreviewerFactory({});
}

} // namespace
