// Frame-hook plug-ins: the "vhook" text, loading, the failure messages and
// what the sample plug-in does to a picture.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "support/FFLog.h"
#include "support/FFmpegException.h"
#include "transcode/FrameHook.h"

namespace {

namespace fs = std::filesystem;

// Loads sample plug-ins through SetVHook and watches them from outside, by reading counters that
// the plug-in exports. SetVHook parses the text, appends an entry to a hook list and sets the use
// flag; RunHooks passes a picture through the list, and ReleaseHooks or the list's destructor ends
// the entries. The counters belong to the loaded module and carry over from test to test, so the
// tests compare running totals with a value taken earlier. The fixture gathers error lines for the
// failure cases.
std::string Plugin(const std::string& name) {
    return std::string(RMCONV_PLUGIN_DIR) + "/lib" + name + ".so";
}

// The sample plug-in's counters, read from the module the engine loaded
// from file.
template <typename T> T& Counter(const char* name, const std::string& file = Plugin("testhook")) {
    // Gives the caller a valid reference to return when the module is absent, so the test goes on
    // to report the failure instead of crashing.
    static T none{};
    // RTLD_NOLOAD yields a handle just for a module that is already resident, so this lookup can't
    // load the plug-in by itself and hide an engine that failed to. The handle is closed again
    // below; the returned reference stays usable only while another holder keeps the module
    // loaded.
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module) {
        ADD_FAILURE() << file << " is not loaded";
        return none;
    }
    auto* value = static_cast<T*>(dlsym(module, name));
    dlclose(module);
    return *value;
}

class FrameHooks : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::LoadEngine();
        auto& logger = ffe::GetLogger();
        // The tests read Errors() straight after SetVHook and drain no main-thread queue, so log
        // lines must not wait for one.
        logger.TriggerEventInMainThread = false;
        // The callback captures this fixture, which is why TearDown takes it out of the logger
        // before the fixture is destroyed.
        logger.SetOnLog([this](const void*, unsigned, ffe::TLogLevel level, const std::string& m) {
            std::lock_guard lock(mutex);
            if (level == ffe::llError)
                errors.push_back(m);
        });
    }
    void TearDown() override { ffe::GetLogger().SetOnLog(nullptr); }

    // Joins the lines under the lock and returns a copy, one line per error; an empty string means
    // that no error was logged.
    std::string Errors() {
        std::lock_guard lock(mutex);
        std::string all;
        for (const auto& e : errors)
            all += e + "\n";
        return all;
    }

    std::mutex mutex;
    std::vector<std::string> errors;
};

// Changes the current directory for one test.
class InDirectory {
public:
    // The old directory is saved in the initializer list, before the body changes it. The
    // destructor puts it back even when an ASSERT returns early or an exception leaves the scope.
    explicit InDirectory(const fs::path& dir) : saved_(fs::current_path()) {
        fs::current_path(dir);
    }
    ~InDirectory() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

TEST_F(FrameHooks, ThreePartsLoadOnceConfigureWithThreeArgumentsAndSetUseHooks) {
    InDirectory here(RMCONV_PLUGIN_DIR);
    ffe::THookList first, second;
    bool firstUses = false, secondUses = false;
    ffe::SetVHook(first, firstUses, "libtesthook.so|-x|y");
    // Taken by value between the two calls, so that the second configuration shows as exactly one
    // more. It can't be read earlier, because Counter needs the module loaded.
    const int configured = Counter<int>("TestHookConfigured");
    ffe::SetVHook(second, secondUses, "libtesthook.so|-x|y");

    EXPECT_TRUE(firstUses);
    EXPECT_TRUE(secondUses);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // Both tasks run the one module: its counters saw both configurations.
    EXPECT_EQ(Counter<int>("TestHookConfigured"), configured + 1);
    // One Process address for both lists means one shared module, while differing contexts mean
    // that each list has its own plug-in state.
    EXPECT_EQ(first.Entries[0].Process, second.Entries[0].Process);
    EXPECT_NE(first.Entries[0].Context, second.Entries[0].Context);
    // The file name counts as the first argument, as in a program's argv, so "libtesthook.so|-x|y"
    // gives 3.
    EXPECT_EQ(Counter<int>("TestHookLastArgc"), 3);
    EXPECT_STREQ(Counter<char[512]>("TestHookLastArgs"), "libtesthook.so,-x,y");
    EXPECT_EQ(Errors(), "");
}

TEST_F(FrameHooks, ABareNameIsTheFileInTheCurrentDirectoryOnly) {
    const auto empty = fs::temp_directory_path() / ("rmconv-nohook-" + std::to_string(getpid()));
    fs::create_directories(empty);
    {
        // The inner scope ends before remove_all, so the process has left the directory by the
        // time it is deleted.
        InDirectory there(empty);
        ffe::THookList hooks;
        bool uses = false;
        EXPECT_THROW(ffe::SetVHook(hooks, uses, "libtesthook.so"), ffe::FFmpegException);
        EXPECT_FALSE(uses);
    }
    fs::remove_all(empty);
}

TEST_F(FrameHooks, TheSeparatorIsABarWhenThereIsOneElseABlank) {
    // The blanks in this name matter: the first case has a bar in its text, so the path must
    // survive unsplit. Its empty parts are dropped, leaving file, "-x" and "pic.png", hence 3.
    const auto dir = fs::temp_directory_path() / ("rmconv hook dir " + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(Plugin("testhook"), dir / "libtesthook.so", fs::copy_options::overwrite_existing);
    struct Case {
        std::string text;
        int argc;
        std::string args;
    } cases[] = {
        {(dir / "libtesthook.so").string() + "|-x||pic.png|", 3,
         (dir / "libtesthook.so").string() + ",-x,pic.png"},
        {Plugin("testhook") + "  -x   y", 3, Plugin("testhook") + ",-x,y"},
    };
    for (const auto& c : cases) {
        ffe::THookList hooks;
        bool uses = false;
        ffe::SetVHook(hooks, uses, c.text);
        // The file name in args ends at the first comma, and text starts with the same name, so
        // that position cuts it out of text too. The copied plug-in is a module of its own with
        // its own counters, so Counter has to be told which file to look in.
        const std::string file = c.text.substr(0, c.args.find(','));
        EXPECT_EQ(Counter<int>("TestHookLastArgc", file), c.argc) << c.text;
        EXPECT_EQ(std::string(Counter<char[512]>("TestHookLastArgs", file)), c.args) << c.text;
    }
    fs::remove_all(dir);
}

TEST_F(FrameHooks, AtMostSixtyThreeArgumentsAreTaken) {
    std::string text = Plugin("testhook");
    // The file name plus the numbers 1 to 69 make 70 parts. The surplus is dropped without an
    // exception and the plug-in sees 63.
    for (int i = 1; i < 70; ++i)
        text += "|" + std::to_string(i);
    ffe::THookList hooks;
    bool uses = false;
    ffe::SetVHook(hooks, uses, text);
    EXPECT_EQ(Counter<int>("TestHookLastArgc"), 63);
}

TEST_F(FrameHooks, FailuresRaiseTheOptionTextAndLogTheReason) {
    struct Case {
        std::string text;
        std::string logged; // a part of the error lines
    } cases[] = {
        {"", ""},
        {Plugin("testhook_noprocess"), "Failed to find Process entrypoint in " + Plugin("testhook_noprocess")},
        {Plugin("testhook_noconfigure") + "|-x",
         "Failed to find Configure entrypoint in " + Plugin("testhook_noconfigure")},
        {Plugin("testhook") + "|-fail", "Failed to Configure " + Plugin("testhook")},
        {"/nonexistent/libnone.so", "/nonexistent/libnone.so"},
        // The file name reaches the log as text, never as a format.
        {"/tmp/%s%n%x%n/libhook%n.so|%s", "/tmp/%s%n%x%n/libhook%n.so"},
    };
    for (const auto& c : cases) {
        // One fixture serves the whole loop, so lines from the previous case have to go before
        // this one is judged.
        errors.clear();
        ffe::THookList hooks;
        bool uses = false;
        try {
            ffe::SetVHook(hooks, uses, c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ffe::FFmpegException& e) {
            EXPECT_EQ(std::string(e.what()), "Failed to add video hook function: " + c.text);
        }
        // A refused plug-in leaves the caller's state as it was: the flag stays false and no
        // half-built entry remains in the list.
        EXPECT_FALSE(uses) << c.text;
        EXPECT_TRUE(hooks.empty()) << c.text;
        if (c.logged.empty())
            EXPECT_EQ(Errors(), "");
        else
            EXPECT_NE(Errors().find(c.logged), std::string::npos) << Errors();
    }
}

TEST_F(FrameHooks, APluginWithoutConfigureRunsWhenGivenNoArguments) {
    ffe::THookList hooks;
    bool uses = false;
    ffe::SetVHook(hooks, uses, Plugin("testhook_noconfigure"));
    ASSERT_EQ(hooks.size(), 1u);
    // No Configure ran, so there is no context to hand on. The same plug-in with "|-x" is refused
    // in the failure table above.
    EXPECT_EQ(hooks.Entries[0].Context, nullptr);
    EXPECT_TRUE(uses);
}

// A small YUV 4:2:0 picture with a ramp in every plane.
struct Picture {
    // The stride exceeds the width by two, so each luma row ends in two padding bytes that a hook
    // must not touch.
    static constexpr int W = 6, H = 4, Stride = 8;
    std::vector<uint8_t> y = std::vector<uint8_t>(Stride * H), u = std::vector<uint8_t>(4 * 2),
                         v = std::vector<uint8_t>(4 * 2);
    Picture() {
        // The largest value is 31*7=217, so the ramp fits a byte without wrapping and neighbouring
        // bytes differ.
        for (std::size_t i = 0; i < y.size(); ++i)
            y[i] = static_cast<uint8_t>(i * 7);
        for (std::size_t i = 0; i < u.size(); ++i)
            u[i] = v[i] = static_cast<uint8_t>(100 + i);
    }
    // The record borrows the vectors' memory, so the Picture has to outlive it.
    FrameHookPicture record() {
        return FrameHookPicture{{y.data(), u.data(), v.data(), nullptr}, {Stride, 4, 4, 0}};
    }
};

TEST_F(FrameHooks, RunHooksHandsThePictureToEveryPlugin) {
    ffe::THookList hooks;
    bool uses = false;
    ffe::SetVHook(hooks, uses, Plugin("testhook"));
    Picture original, picture;
    auto record = picture.record();
    const long before = Counter<long>("TestHookProcessed");

    ffe::RunHooks(hooks, &record, AV_PIX_FMT_YUV420P, Picture::W, Picture::H, 1234567);
    EXPECT_EQ(Counter<long>("TestHookProcessed"), before + 1);
    EXPECT_EQ(Counter<int64_t>("TestHookLastPts"), 1234567);
    for (int row = 0; row < Picture::H; ++row)
        for (int x = 0; x < Picture::Stride; ++x) {
            // For row 1 and x 1 this is byte 9, which holds 63 and must become 192. Byte 6 lies in
            // the padding of row 0 and must keep its 42.
            const std::size_t i = row * Picture::Stride + x;
            // Only the visible luma changes; the padding and chroma do not.
            EXPECT_EQ(picture.y[i], x < Picture::W ? 255 - original.y[i] : original.y[i]);
        }
    EXPECT_EQ(picture.u, original.u);

    // With a second entry each picture is inverted twice: both ran, once each.
    const auto once = picture.y;
    // SetVHook appends, so the list now holds two entries and this run adds two to the counter, 3
    // in total. Inverting twice gives back the bytes saved in once.
    ffe::SetVHook(hooks, uses, Plugin("testhook") + "|again");
    ffe::RunHooks(hooks, &record, AV_PIX_FMT_YUV420P, Picture::W, Picture::H, 0);
    EXPECT_EQ(Counter<long>("TestHookProcessed"), before + 3);
    EXPECT_EQ(picture.y, once);

    // Without a luma plane the sample plug-in leaves the picture alone.
    Picture rgb;
    // A new Picture starts with the same ramp as original, so comparing with original.y shows
    // whether anything was written.
    auto rgbRecord = rgb.record();
    ffe::RunHooks(hooks, &rgbRecord, AV_PIX_FMT_RGB24, 2, Picture::H, 0);
    EXPECT_EQ(rgb.y, original.y);
}

TEST_F(FrameHooks, ReleaseCallsEveryReleaseAndEmptiesTheList) {
    int released = 0;
    {
        ffe::THookList hooks;
        bool uses = false;
        ffe::SetVHook(hooks, uses, Plugin("testhook"));
        // Read after the first load, since Counter fails on a module that isn't resident.
        // ReleaseHooks then ends two entries (+2), and the one added to the emptied list goes with
        // the scope (+3).
        released = Counter<int>("TestHookReleased");
        ffe::SetVHook(hooks, uses, Plugin("testhook") + "|b");
        ffe::ReleaseHooks(hooks);
        EXPECT_TRUE(hooks.empty());
        EXPECT_EQ(Counter<int>("TestHookReleased"), released + 2);
        ffe::SetVHook(hooks, uses, Plugin("testhook"));
    }
    // The list's end releases what is left.
    EXPECT_EQ(Counter<int>("TestHookReleased"), released + 3);
}

} // namespace
