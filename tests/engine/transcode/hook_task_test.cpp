// Plug-ins and the preview window inside real conversions: the sample
// plug-in's inversion reaches the output, and a task previews through the
// host's window, which can be closed without ending the task.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "TestSupport.h"
#include "inspector/FFDecode.h"
#include "support/FFmpegException.h"
#include "transcode/FFmpeg.h"
#include "transcode/Previewer.h"

namespace {

namespace fs = std::filesystem;
using ffe::THeadlessPreviewer;

// Runs short conversions of a fixture video with a plug-in or a preview window attached, then
// checks the files and the window's record. Prepare sets a task up and opens its output, Run
// carries it to the end, and FirstLuma decodes a result so that hooked and plain outputs can be
// compared byte by byte. The outputs share one temporary directory per process, so each task in a
// test needs its own file name.
class HookedTasks : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::LoadEngine();
        dir = fs::temp_directory_path() / ("rmconv-hook-tasks-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The factory goes first, as its lambda refers to locals of the test, then waiting window
        // work is run before the files are removed.
        ffe::SetPreviewerFactory(nullptr);
        ffe::MainThread::drain();
        fs::remove_all(dir);
    }

    // A fifth of a second of the fixture's video, uncompressed, so that the
    // pictures come out as the hooks left them.
    void Prepare(ffe::TFFmpeg& task, const std::string& output, const std::string& vhook = "") {
        // The order counts: a clean state, then the input, then the options, and the output last,
        // since the options have to be in place when it is added.
        task.ResetState();
        task.AddInputFile(testsupport::Fixture("rv20_ac3.rm"));
        if (!vhook.empty())
            task.SetOption("vhook", vhook);
        task.SetOption("vcodec", "rawvideo");
        task.SetOption("an", "");
        task.SetOption("t", "0.2");
        // An ASSERT in a helper returns from the helper alone, so the test body carries on after a
        // failure here.
        ASSERT_GE(task.AddOutputFile((dir / output).string(), false), 0);
    }
    void Run(ffe::TFFmpeg& task) {
        // Completed is checked right after this call, so the helper relies on Start(false)
        // returning once the conversion has ended.
        task.Start(false);
        ASSERT_TRUE(task.Completed()) << task.ErrorMessage();
    }
    // The first picture's luma rows, without their padding.
    std::vector<uint8_t> FirstLuma(const std::string& output) {
        // Returns an empty vector when no picture is ready. Callers must check for that, since two
        // empty results would compare as equal.
        ffe::TFFDecoder decoder;
        EXPECT_TRUE(decoder.OpenFile((dir / output).string())) << decoder.LastError();
        EXPECT_GE(decoder.SelectVideoStream(-1), 0);
        EXPECT_TRUE(decoder.DecodeNextFrame()) << decoder.LastError();
        std::vector<uint8_t> luma;
        if (!decoder.PictureReady())
            return luma;
        for (int y = 0; y < decoder.PictureHeight(); ++y) {
            // Rows are found by linesize but copied by width, which leaves the padding out: a
            // 320x240 picture gives 76800 bytes.
            const uint8_t* row = decoder.PictureData()[0] + y * decoder.PictureLinesize()[0];
            luma.insert(luma.end(), row, row + decoder.PictureWidth());
        }
        return luma;
    }

    fs::path dir;
};

TEST_F(HookedTasks, TheSamplePluginInvertsTheOutputOfTwoTasksFromOneModule) {
    const fs::path here = fs::current_path();
    // The bare plug-in name is looked up in the current directory while the option is set, so the
    // directory can be restored before the tasks run.
    fs::current_path(RMCONV_PLUGIN_DIR);
    ffe::TFFmpeg first, second, plain;
    Prepare(first, "first.avi", "libtesthook.so|-x|y");
    Prepare(second, "second.avi", "libtesthook.so|-x|y");
    fs::current_path(here);
    Prepare(plain, "plain.avi");
    EXPECT_TRUE(first.Options.UseHooks);
    // Both hooked tasks are configured before either runs, so the module serves two contexts at
    // the same time.
    for (auto* task : {&first, &second, &plain})
        Run(*task);

    // RTLD_NOLOAD finds the copy that the tasks hold and fails if there is none, so the argument
    // count read below is the one they left.
    void* module = dlopen((std::string(RMCONV_PLUGIN_DIR) + "/libtesthook.so").c_str(),
                          RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(*static_cast<int*>(dlsym(module, "TestHookLastArgc")), 3);
    dlclose(module);

    const auto original = FirstLuma("plain.avi");
    ASSERT_FALSE(original.empty());
    for (const char* output : {"first.avi", "second.avi"}) {
        const auto hooked = FirstLuma(output);
        ASSERT_EQ(hooked.size(), original.size()) << output;
        std::size_t inverted = 0;
        // Each comparison adds 0 or 1; a luma of 16 has to come out as 239. An exact match is
        // possible because the video is stored raw.
        for (std::size_t i = 0; i < hooked.size(); ++i)
            inverted += hooked[i] == 255 - original[i];
        EXPECT_EQ(inverted, hooked.size()) << output;
    }
}

TEST_F(HookedTasks, APluginWithoutProcessIsRefusedByTheOption) {
    ffe::TFFmpeg task;
    task.ResetState();
    const std::string text = std::string(RMCONV_PLUGIN_DIR) + "/libtesthook_noprocess.so";
    try {
        // The refusal comes from setting the option, before the task has any input or output.
        task.SetOption("vhook", text);
        ADD_FAILURE() << "accepted";
    } catch (const ffe::FFmpegException& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to add video hook function: " + text);
    }
    EXPECT_FALSE(task.Options.UseHooks);
}

// A window the user closes as soon as it showed its first frame.
class ClosedAfterFirst : public THeadlessPreviewer {
public:
    using THeadlessPreviewer::THeadlessPreviewer;

protected:
    void Paint(const ffe::Bitmap& bitmap, int frameNumber, int64_t pts) override {
        THeadlessPreviewer::Paint(bitmap, frameNumber, pts);
        // Closes from inside the paint, so the window has to cope with being closed while it is
        // still handling a frame.
        Close();
    }
};

TEST_F(HookedTasks, APreviewedTaskShowsItsFramesAndGoesOnWhenTheWindowIsClosed) {
    // These records are shared with the windows and outlive them, so they can still be read after
    // the tasks have let go.
    auto open = std::make_shared<THeadlessPreviewer::TShown>();
    auto closed = std::make_shared<THeadlessPreviewer::TShown>();
    ffe::TFFmpeg previewed, closing;
    Prepare(previewed, "previewed.avi");
    Prepare(closing, "closing.avi");
    for (auto* task : {&previewed, &closing}) {
        // With no interval between previews, even a clip of 0.2 seconds gives more than one paint.
        task->PreviewIntervalUs = 0;
        task->SetPreviewFlags(1);
    }
    // Set after Prepare and swapped between the two runs, so each task gets its own kind of window
    // when it runs.
    ffe::SetPreviewerFactory([&] { return std::make_unique<THeadlessPreviewer>(open); });
    Run(previewed);
    ffe::SetPreviewerFactory([&] { return std::make_unique<ClosedAfterFirst>(closed); });
    Run(closing);
    ffe::MainThread::drain();

    EXPECT_GT(open->Paints, 1);
    EXPECT_EQ(open->Width, 320);
    EXPECT_EQ(open->Height, 240);
    // "00:00:00.mmm": the picture's time within the first second.
    const std::string& caption = open->Caption;
    // The prefix takes 9 characters and three digits follow, which makes 12.
    EXPECT_TRUE(caption.size() == 12 && caption.rfind("00:00:00.", 0) == 0 &&
                std::all_of(caption.begin() + 9, caption.end(), ::isdigit))
        << caption;
    // The task has more frames to offer, as the open window shows, but after the close none is
    // painted and the conversion still completes.
    EXPECT_EQ(closed->Paints, 1);
    EXPECT_TRUE(closing.Completed());
    EXPECT_TRUE(fs::exists(dir / "closing.avi"));
}

} // namespace
