/*
 * Runs TLaunch::Parse over a table of argument lists, with /home/u as the launch folder, and
 * compares the resulting files, test options and error state.
 */
#include <gtest/gtest.h>

#include "UnitLaunch.h"

namespace {

TEST(Launch, ArgumentsGiveFilesAndTheTestOptions) {
    // The last column says only whether there is an error text, not which. An error does not
    // discard the rest: "--frobnicate" is reported and a.rm is still listed. In "--self-test-rows
    // x" the x counts as the option's value, so it is not taken for a file and the rows stay 0.
    const struct {
        QByteArrayList args;
        QByteArrayList files;
        bool selfTest;
        int rows;
        QString shot;
        bool error;
    } cases[] = {
        {{}, {}, false, 0, "", false},
        {{"a.rm", "/b/c.rmvb"}, {"/home/u/a.rm", "/b/c.rmvb"}, false, 0, "", false},
        {{"--self-test", "a.rm"}, {"/home/u/a.rm"}, true, 0, "", false},
        {{"--self-test-rows", "2", "a.rm"}, {"/home/u/a.rm"}, true, 2, "", false},
        {{"--self-test-shot", "s.png"}, {}, true, 0, "/home/u/s.png", false},
        {{"--self-test-rows", "x"}, {}, true, 0, "", true},
        {{"--frobnicate", "a.rm"}, {"/home/u/a.rm"}, false, 0, "", true},
        // After "--", a file whose name starts with a dash is still a file.
        {{"--", "-odd.rm", "--self-test"}, {"/home/u/-odd.rm", "/home/u/--self-test"}, false, 0, "", false},
        {{"../v/./b.rm"}, {"/home/v/b.rm"}, false, 0, "", false},
        // A name that is not UTF-8 keeps its bytes.
        {{"a\xff\xfe.rm"}, {"/home/u/a\xff\xfe.rm"}, false, 0, "", false},
    };
    for (const auto& c : cases) {
        const TLaunch l = TLaunch::Parse(c.args, "/home/u");
        // The joined arguments name the failing row.
        const std::string why = c.args.join(' ').toStdString();
        EXPECT_EQ(l.Files, c.files) << why;
        EXPECT_EQ(l.SelfTest, c.selfTest) << why;
        EXPECT_EQ(l.SelfTestRows, c.rows) << why;
        EXPECT_EQ(l.SelfTestShot, c.shot) << why;
        EXPECT_EQ(!l.Error.isEmpty(), c.error) << why;
    }
}

} // namespace
