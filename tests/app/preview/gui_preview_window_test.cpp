// On a real X server: the preview window shows a conversion's pictures, and
// closing it ends the previews while the conversion goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTemporaryDir>

#include "PreviewWindow.h"
#include "QtTestApp.h"
#include "ScreenTestSupport.h"
#include "TestSupport.h"
#include "encoder/FFEncode.h"

using namespace previewtest;
using namespace std::chrono_literals;

namespace {

// The windows of the previews running now, in the order of their tasks'
// first pictures.
std::vector<TPreviewWindow*> PreviewWindows() {
    std::vector<TPreviewWindow*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<TPreviewWindow*>(w); p && p->isVisible())
            windows.push_back(p);
    return windows;
}

TEST(OnScreenPreview, EachTaskShowsItsPicturesUntilItsWindowIsClosed) {
    App();
    testsupport::LoadEngine();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TQtPreviewer::Install();
    QTemporaryDir out;
    ffe::TFFEncoder encoder;
    std::atomic<int> finished{0};
    std::atomic<bool> final{false};
    encoder.OnTerminate.Set([&](ffe::TCustomEncoder&, const ffe::TTerminateInfo& info) {
        if (info.TaskIndex == -1)
            final = true;
        else if (info.Finished)
            ++finished;
    });
    encoder.SetPreview(true);
    for (const char* name : {"a.mp4", "b.mp4"}) {
        // At the source's own rate, so that the previews last the file's 10 s.
        ffe::TInputOptions in;
        in.ExtOptions = "re=1";
        ffe::TOutputOptions o;
        o.AudioDisable = true;
        o.ExtOptions = "VCODEC=mpeg4";
        const int task = encoder.AddTask(testsupport::Fixture("rv20_long.rm"), &in);
        ASSERT_GE(task, 0) << encoder.LastError();
        ASSERT_TRUE(
            encoder.SetOutputFile(task, QDir(out.path()).filePath(name).toStdString(), &o))
            << encoder.LastError();
    }
    encoder.StartTask(2);
    ASSERT_TRUE(WaitFor([&] { return PreviewWindows().size() == 2; }, 20s));
    WaitFor([] { return false; }, 500ms);
    const std::vector<TPreviewWindow*> windows = PreviewWindows();
    for (TPreviewWindow* window : windows) {
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(window->size(), QSize(320, 240));
        EXPECT_TRUE(window->windowTitle().startsWith("00:00:0")) << window->windowTitle();
    }
    const QImage shot = Screenshot(windows[0], "preview_window");
    EXPECT_TRUE(LooksLikeAPicture(shot, windows[0]->rect()));

    // Closing one window ends that task's previews only; both conversions
    // go on to their ends.
    windows[0]->close();
    // A task that ends may free its window with its previewer.
    const QPointer<TPreviewWindow> closed = windows[0], other = windows[1];
    const QString closedAt = closed->windowTitle();
    const QString otherAt = other->windowTitle();
    ASSERT_TRUE(WaitFor([&] { return !other || other->windowTitle() != otherAt; }, 5s));
    EXPECT_TRUE(other); // still showing: the task had seconds to go
    WaitFor([] { return false; }, 500ms);
    if (closed) {
        EXPECT_EQ(closed->windowTitle(), closedAt);
        EXPECT_FALSE(closed->isVisible());
    }
    ASSERT_TRUE(WaitFor([&] { return final.load(); }, 60s));
    EXPECT_EQ(finished, 2);
    for (const char* name : {"a.mp4", "b.mp4"})
        EXPECT_GT(QFileInfo(QDir(out.path()).filePath(name)).size(), 0) << name;
    ffe::SetPreviewerFactory({});
}

} // namespace
