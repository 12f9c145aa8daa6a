// What rmconv-cli prints for people and for programs: task-labelled library
// lines, the set-up blocks only when asked for, quiet runs, JSON progress,
// one log a task, failures in words a user understands, and the report of an
// interrupted batch.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BatchReport.h"
#include "CliRun.h"
#include "FailureWords.h"
#include "ProgressJson.h"
#include "ShownText.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using clitest::CliRun;
using clitest::ReadAll;
using clitest::RunCli;

// Matches are counted without overlap, because the search goes on behind each hit: "aa" is found
// twice in "aaaa". The part must not be empty, or the position would never move forward and the
// loop would not end.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Gives the line without its newline, or an empty string when no line starts this way. A later
// line is looked for first, by the newline before it; the very first line has none and is tried
// only after that. In "x\nfailed a\n" the newline is at 1 and the next at 10, so substr(2, 10 - 1
// - 1) gives the 8 characters of "failed a".
std::string LineStarting(const std::string& text, const std::string& start) {
    const std::size_t at = text.find("\n" + start);
    if (at == std::string::npos)
        return text.rfind(start, 0) == 0 ? text.substr(0, text.find('\n')) : std::string();
    // When the line is the last one and has no newline, find gives npos; the length is then huge
    // and substr cuts it at the end of the text.
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// Splits at newlines and parses each piece by itself. A line that does not parse is reported with
// its text but still adds an object, an empty one, so the number of objects stays the number of
// ended lines.
std::vector<QJsonObject> JsonLines(const std::string& text) {
    std::vector<QJsonObject> objects;
    std::size_t from = 0;
    for (std::size_t to; (to = text.find('\n', from)) != std::string::npos; from = to + 1) {
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(text.substr(from, to - from)), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << text.substr(from, to - from);
        objects.push_back(doc.object());
    }
    // After the last newline nothing may be left. For "{}\n" from ends at 3, the size; for "{}\n{"
    // it is 3 of 4, a line that was not finished. An empty text passes with 0.
    EXPECT_EQ(from, text.size()) << "a line without its end";
    return objects;
}

TEST(ProgressJson, StringsAreEscapedAndStayValidJson) {
    const struct Case {
        std::string text, json;
        bool utf8;
    } cases[] = {
        {"a \"q\" b", R"("a \"q\" b")", true},
        {"c:\\d\\", R"("c:\\d\\")", true},
        {"t\tn\nr\r\x01\x1f\x7f", R"("t\tn\nr\r\u0001\u001f\u007f")", true},
        {"测试 视频.rm", "\"测试 视频.rm\"", true},
        {"-x.rm", "\"-x.rm\"", true},
        // Bytes of no UTF-8 as lone surrogates U+DC80 + byte, which give them back.
        {"bad\xff end\xc3", R"("bad\udcff end\udcc3")", false},
        {"\xed\xa0\x80 \xc0\xaf", R"("\udced\udca0\udc80 \udcc0\udcaf")", false}, // a surrogate, an overlong '/'
    };
    for (const auto& c : cases) {
        const std::string json = cli::JsonString(c.text);
        EXPECT_EQ(json, c.json);
        // The string is wrapped in an array because a JSON document in Qt has an array or an
        // object at its top.
        const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString("[" + json + "]"));
        ASSERT_TRUE(doc.isArray()) << json;
        // Lone surrogates have no UTF-8 form, so toStdString could not give the raw bytes back;
        // those cases are compared as JSON text only.
        if (c.utf8) {
            EXPECT_EQ(doc.array().at(0).toString().toStdString(), c.text);
        }
    }
}

TEST(Display, LinesAreCutToTheColumnsTheyTake) {
    const struct Case {
        std::string text;
        std::size_t columns;
        std::string fitted;
    } cases[] = {
        {"[1/2] a.rm  time=00:00:01", 12, "[1/2] a.rm  "},
        {"short", 80, "short"},
        {"测试视频.rm", 5, "测试"}, // two columns a character, never half of one
        {"测试视频.rm", 4, "测试"},
        {"a测试", 2, "a"},
        {"é é", 3, "é é"},
    };
    // The limit counts columns, not bytes. In 5 columns two Chinese characters take 4 and a third
    // would need 6, so the result stays one column short. "é é" fits in 3 columns though it has
    // more than 3 bytes.
    for (const auto& c : cases)
        EXPECT_EQ(cli::FitColumns(c.text, c.columns), c.fitted) << c.text;
}

// What a terminal shows: rmconv-cli run with stderr on a pseudo-terminal of
// some width, or with TERM=dumb; the progress of two tasks read at their
// rate, so that it is redrawn.
struct TerminalRun {
    // True when the output holds a control sequence beginning with ESC and "[", which plain log
    // lines do not have.
    bool redrawn = false;
    // Stays 0 when no progress line was seen at all, so a check against an upper bound alone would
    // pass on an empty run.
    std::size_t widest = 0; // columns of the widest line drawn
};

// Counts by the lead byte of each UTF-8 character: ASCII is 1, a lead byte of a three or four byte
// character is 2, and the bytes that follow it are 0. "测试.rm" gives 2 + 2 + 3 = 7. Lead bytes of
// two-byte characters such as é also count 0, so such names must not be measured with it.
std::size_t Columns(const std::string& line) {
    std::size_t n = 0;
    for (unsigned char c : line)
        n += c < 0x80 ? 1 : c >= 0xE0 ? 2 : 0; // our names: ASCII and Chinese
    return n;
}

// Starts the program with only stderr on the pseudo-terminal, reads the other end until it closes,
// waits for the exit and then measures the captured text. The entries of env take the place of any
// TERM and COLUMNS the test itself was started with.
TerminalRun RunOnTerminal(const fs::path& folder, const std::vector<std::string>& args, unsigned short width,
                          const std::vector<std::string>& env) {
    int master = -1, slave = -1;
    struct winsize size {};
    size.ws_col = width;
    size.ws_row = 24;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    const char* bin = std::getenv("RMCONV_BIN");
    std::vector<std::string> all{std::string(bin ? bin : ".") + "/rmconv-cli"};
    all.insert(all.end(), args.begin(), args.end());
    // These arrays hold pointers into the strings of all and environment, so neither vector may
    // change between here and the spawn. Both arrays must end in a null pointer.
    std::vector<char*> argv, envp;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment(env);
    // An inherited COLUMNS would give the program a width in the case where neither the terminal
    // nor the environment should tell one.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("TERM=", 0) != 0 && std::string_view(*e).rfind("COLUMNS=", 0) != 0)
            environment.push_back(*e);
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The actions run in the child in the order they are added. It works in the test folder, reads
    // an empty input, and its stdout is dropped so that only stderr reaches the captured text.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    // The parent's copy of the slave end is closed before reading starts. While it was open, the
    // master end would not report a hang-up after the child's exit, and the loop below would sit
    // out its whole timeout.
    std::string shown;
    char buffer[4096];
    for (;;) { // until the terminal's other side is closed by the exit
        // The 30 seconds are for one wait without output, not for the whole run; each piece that
        // arrives starts them anew.
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0)
            break;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // On Linux a read from the master fails once the last slave end is closed, so a negative
        // result is the usual end here and not an error to report.
        if (n <= 0)
            break;
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    // The exit is collected only after the output was drained, since a child that writes into a
    // full terminal buffer would block and never exit.
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    ::close(master);
    TerminalRun run;
    run.redrawn = shown.find("\x1b[") != std::string::npos;
    std::string line;
    // The loop goes one step past the end and takes a newline there, so that a last line without
    // an ending is measured too.
    for (std::size_t at = 0; at <= shown.size(); ++at) {
        const char c = at < shown.size() ? shown[at] : '\n';
        if (c == '\x1b') { // a cursor movement or an erase: no column
            // Skips to the letter that ends the sequence, and the loop's own step then passes it:
            // for ESC "[2K" that is the K. The line gathered so far is kept, as the sequence
            // itself shows nothing.
            while (++at < shown.size() && !std::isalpha(static_cast<unsigned char>(shown[at]))) {
            }
        } else if (c == '\r' || c == '\n') {
            // The progress lines ("[1/2] name ...", "batch: ..."); the
            // library's lines and the summary may wrap.
            if (line.rfind("[1/2] ", 0) == 0 || line.rfind("[2/2] ", 0) == 0 || line.rfind("batch: ", 0) == 0)
                run.widest = std::max(run.widest, Columns(line));
            // A carriage return ends a line just as a newline does, because a redraw starts again
            // at column 0. Without this, several drawings of one progress line would be added up
            // to one very wide line.
            line.clear();
        } else {
            line += c;
        }
    }
    return run;
}

TEST_F(CliRun, ProgressFitsTheTerminalAndPlainLinesGoWhereNoneIs) {
    const std::string name = "测试视频的一个很长的名字.rm";
    fs::copy_file(testsupport::Media("test.rm"), folder / name);
    const std::vector<std::string> args{"--interval", "100", "-re", "-i", name, "-t", "1.5", "a.mp4", "--next",
                                        "-re", "-i", name, "-t", "1.5", "b.mp4"};
    // On a real terminal the limit is one column less than the width: 50 gives 49 and COLUMNS=40
    // gives 39. With no width from either, 79 follows from 80 columns. A dumb terminal is not
    // redrawn, and its lines are not cut even though the window has 50 columns.
    const struct Case {
        unsigned short width;
        std::vector<std::string> env;
        bool redrawn;
        std::size_t widest; // at most; 0: longer than a terminal's width
    } cases[] = {
        {50, {"TERM=xterm"}, true, 49},
        {0, {"TERM=xterm", "COLUMNS=40"}, true, 39}, // the terminal tells no width
        {0, {"TERM=xterm"}, true, 79},
        {50, {"TERM=dumb"}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + c.env.back());
        const TerminalRun run = RunOnTerminal(folder, args, c.width, c.env);
        EXPECT_EQ(run.redrawn, c.redrawn);
        if (c.widest > 0) {
            EXPECT_LE(run.widest, c.widest);
        } else {
            // The window of this case is 50 wide, so more than 80 columns shows that the width was
            // not used for cutting.
            EXPECT_GT(run.widest, 80u); // the whole line, as in a log
        }
        // Guards the upper bound above: a run without progress lines has a widest of 0 and would
        // pass it. "[1/2] " and the name alone take 6 + 27 = 33 columns, so a line that shows the
        // name is over 30.
        EXPECT_GT(run.widest, 30u);
        // Each case starts without the outputs of the one before.
        fs::remove(folder / "a.mp4");
        fs::remove(folder / "b.mp4");
    }
    // No terminal: plain lines, as a log wants them.
    const auto file = RunCli(folder, args);
    EXPECT_EQ(file.exitCode, 0) << file.errors;
    EXPECT_EQ(file.errors.find('\x1b'), std::string::npos);
    EXPECT_NE(file.errors.find("time=00:00:01"), std::string::npos) << file.errors;
}

// A name that is no UTF-8 is shown byte for byte with escapes, the rest as it is.
TEST(ShownText, BytesOfNoUtf8AreEscapedAndTextStaysAsItIs) {
    const struct Case {
        std::string text, shown;
    } cases[] = {
        {"a b.rm", "a b.rm"},
        {"测试 视频.rm", "测试 视频.rm"},
        {"\xff\xfe.rm", "\\xff\\xfe.rm"},
        {"cut \xe6\xb5", "cut \\xe6\\xb5"},        // a character cut short
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},       // a surrogate
        {"\xc0\xaf", "\\xc0\\xaf"},                // an overlong '/'
    };
    // The expected texts hold a real backslash, so one bad byte becomes four ASCII characters. The
    // three bytes of the surrogate are escaped one by one and give twelve.
    for (const auto& c : cases)
        EXPECT_EQ(cli::ShownText(c.text), c.shown) << c.shown;
}

// Failures this machine cannot make happen in a test run (read-only file
// systems) still get their words.
TEST(FailureWords, TheLibrarysTextFollowsTheWordsAndTheInputIsNamedNowhere) {
    const struct Case {
        std::string reason, words;
    } cases[] = {
        {"out/x.mp4: Read-only file system", "the output is on a read-only file system (out/x.mp4: Read-only file system)"},
        {"in.rm: Error number -21 occurred", "is a folder, not a file (Error number -21 occurred)"},
        {"Could not write header for output file #0: No space left on device",
         "no space left on the disk (Could not write header for output file #0: No space left on device)"},
        {"in.rm: in.rm: Invalid argument", "Invalid argument"},
        {"Output file #0 is empty, nothing was encoded: the source's video stream holds no packets",
         "the video stream is empty (Output file #0 is empty, nothing was encoded: the source's video "
         "stream holds no packets)"},
    };
    // The input's name is taken off the front of the reason as often as it stands there: "in.rm:
    // in.rm: Invalid argument" becomes "Invalid argument". A known reason gets the words first and
    // the library's text in brackets; one without words of its own stays bare. Another file's
    // name, such as out/x.mp4, is kept.
    for (const auto& c : cases)
        EXPECT_EQ(cli::FailureInWords("in.rm", c.reason), c.words);
}

TEST_F(CliRun, CommandLinesShowWhatTheirLevelAsksAndFailuresInWords) {
    const std::string test = testsupport::Media("test.rm"), other = testsupport::Media("firstrun.rm");
    // The inputs made here exist only to be refused. The head written to hd.rmhd below is given
    // its length, 26, because it contains zero bytes and a plain C string would end at the first
    // of them.
    std::ofstream(folder / "text.rm") << "hello, not a video\n";
    // The head of a RealMedia HD file.
    std::ofstream(folder / "hd.rmhd", std::ios::binary)
        << std::string(".RMP\0\0\0\x12\0\x01\0\0\0\0\0\0\0\x07PROP\0\0\0\x36", 26) << std::string(64, '\0');
    fs::create_directories(folder / "dir.rm");
    using Args = std::vector<std::string>;
    const struct Case {
        Args args;
        int exitCode;
        // Pieces of text that must, or must not, stand somewhere in stderr; their order is not
        // checked.
        std::vector<std::string> present, absent;
        // Unset and empty mean different things: {} leaves the whole of stderr unchecked, while ""
        // demands that nothing at all was printed. The quiet cases depend on this.
        std::optional<std::string> wholeErrors;
        // Left empty when the case has no failure line to check.
        std::string namedOnce; // the input the failure line names once
    } cases[] = {
        // Two tasks at once: each library line carries its task.
        {{"-i", test, "a.mp4", "--next", "-i", other, "b.mp4"},
         0,
         {"[1/2 test.rm] [rm @", "[2/2 firstrun.rm] [rm @", "time=00:00:0", "batch: 1 of 2 ended"},
         {"Stream mapping:", "Stream #0.0 -> #0.0", "muxing overhead", "Input #0", "\n[rm @"},
         {},
         {}},
        {{"-loglevel", "verbose", "-i", test, "a.mp4"},
         0,
         {"[1/1 test.rm] Stream mapping:", "[1/1 test.rm]   Stream #0.0 -> #0.0", "muxing overhead",
          "[1/1 test.rm] Input #0, rm"},
         {},
         {},
         {}},
        {{"-loglevel", "info", "-i", test, "a.mp4"},
         0,
         {"[1/1 test.rm] [rm @"},
         {"Stream mapping:", "Stream #0", "Input #0", "Output #0", "Metadata:", "muxing overhead"},
         {},
         {}},
        // What was asked and not used is said at every level but quiet.
        {{"-i", test, "-vcodec", "mpeg4", "-crf", "20", "a.mp4"},
         0,
         {"[1/1 test.rm] Codec option 'crf' not used by mpeg4"},
         {"Stream mapping:", "Stream #0.0 -> #0.0", "muxing overhead", "Lsize="},
         {},
         {}},
        {{"-loglevel", "quiet", "-i", test, "a.mp4"}, 0, {}, {}, "", {}},
        // Wherever -loglevel stands, and a failure while running said once.
        {{"-o", "out", test, "-loglevel", "quiet"}, 0, {}, {}, "", {}},
        {{"-i", test, "a.mp4", "-loglevel", "quiet"}, 0, {}, {}, "", {}},
        {{"-loglevel", "quiet", "-o", "out", testsupport::Media("rmvb_truncated-8192.rmvb")},
         1,
         {},
         {},
         "failed    " + testsupport::Media("rmvb_truncated-8192.rmvb") +
             ": the RealMedia file is damaged or cut short (Invalid data found when processing "
             "input)\n",
         {}},
        {{"-loglevel", "quiet", "-i", test, "a.mp4", "--next", "-i", "text.rm", "b.mp4"},
         1,
         {},
         {},
         "failed    text.rm: not a RealMedia file (Invalid data found when processing input)\n",
         {}},
        {{"-i", "text.rm", "b.mp4"}, 1, {"failed    text.rm: not a RealMedia file (Invalid data found"}, {}, {}, "text.rm"},
        {{"-i", "hd.rmhd", "b.mp4"}, 1, {"failed    hd.rmhd: RealMedia HD is not supported ("}, {}, {}, "hd.rmhd"},
        {{"-i", testsupport::Media("Real.rm"), "b.mp4"},
         1,
         {"Real.rm: the RealMedia file is damaged or cut short (Invalid data found"},
         {},
         {},
         testsupport::Media("Real.rm")},
        {{"-i", testsupport::Media("Real.ra"), "b.mp4"},
         1,
         {"Real.ra: the file has no audio or video data (Output file #0 is empty, nothing was encoded)"},
         {},
         {},
         testsupport::Media("Real.ra")},
        // A declared audio stream without a packet, taken alone: the video is there.
        {{"-i", testsupport::Fixture("rv20_empty_audio.rm"), "-vn", "b.mp4"},
         1,
         {"rv20_empty_audio.rm: the audio stream is empty (Output file #0 is empty"},
         {},
         {},
         testsupport::Fixture("rv20_empty_audio.rm")},
        {{"-i", testsupport::Media("rmvb_truncated-8192.rmvb"), "b.mp4"},
         1,
         {"rmvb: the RealMedia file is damaged or cut short (Invalid data found"},
         {},
         {},
         testsupport::Media("rmvb_truncated-8192.rmvb")},
        {{"-i", test, "-vcodec", "nosuch", "b.mp4"},
         1,
         {"test.rm: no such encoder: nosuch (new_video_stream fail: Unknown encoder 'nosuch')"},
         {},
         {},
         test},
        {{"-i", "dir.rm", "b.mp4"}, 1, {"failed    dir.rm: is a folder, not a file ("}, {}, {}, "dir.rm"},
        {{"-f", "mp4", "-i", test, "b.mp4"},
         1,
         {"test.rm: the input is not in the format forced by -f mp4 (Invalid data found"},
         {"damaged"},
         {},
         test},
        {{"-i", test, "-f", "mp4", "/dev/full"}, 1, {"test.rm: no space left on the disk ("}, {}, {}, test},
    };
    for (const auto& c : cases) {
        // The last two arguments name the case in a failure message, so every case needs at least
        // two.
        SCOPED_TRACE(c.args[c.args.size() - 2] + " " + c.args.back());
        const auto r = RunCli(folder, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.errors;
        for (const auto& text : c.present) {
            EXPECT_NE(r.errors.find(text), std::string::npos) << text << "\n" << r.errors;
        }
        for (const auto& text : c.absent) {
            EXPECT_EQ(r.errors.find(text), std::string::npos) << text << "\n" << r.errors;
        }
        if (c.wholeErrors) {
            EXPECT_EQ(r.errors, *c.wholeErrors);
        }
        // The library's reason often begins with the input's name as well, so exactly one mention
        // shows that it was not repeated. The test for empty also keeps an empty part away from
        // Count.
        if (!c.namedOnce.empty()) {
            EXPECT_EQ(Count(LineStarting(r.errors, "failed"), c.namedOnce), 1u) << r.errors;
        }
        // A failed task must leave no output behind. Only b.mp4 is checked, since in the case of
        // two tasks the first one succeeds and a.mp4 is there by right.
        if (c.exitCode == 1) {
            EXPECT_FALSE(fs::exists(folder / "b.mp4"));
        }
        // Removing a file that does not exist is no error for fs::remove, so this needs no check
        // of which outputs the case made.
        fs::remove(folder / "a.mp4");
        fs::remove(folder / "b.mp4");
    }
}

// Every event a line of JSON with every field, whatever the file is named; a
// file whose video ends before its audio reaches 100 %.
TEST_F(CliRun, ProgressJsonHasEveryFieldOnEveryLine) {
    // The quotes, backslash, tab and Chinese characters all have to survive the escaping; the name
    // read back from the JSON is compared with this one below.
    const std::string name = "a \"q\" \\ b\tc 测试.rm";
    fs::copy_file(testsupport::Media("test.rm"), folder / name);
    std::ofstream(folder / "text.rm") << "hello\n";
    const char* fields[] = {"task", "input", "output", "state", "percent", "time", "fps",
                            "size", "eta", "batch_eta", "outcome", "error"};
    // Plain "json" sends the events to stdout, and "json:FILE" to a file in the folder the program
    // runs in. Both have to carry the same events.
    for (const std::string form : {"json", "json:events.jsonl"}) {
        SCOPED_TRACE(form);
        const auto r = RunCli(folder, {"--progress", form, "-i", name, "a.mp4", "--next", "-i", "text.rm", "b.mp4"});
        // One failed task makes the exit code 1 although the other finished.
        EXPECT_EQ(r.exitCode, 1) << r.errors;
        const auto events = JsonLines(form == "json" ? r.output : ReadAll(folder / "events.jsonl"));
        ASSERT_GE(events.size(), 3u) << r.output;
        // No percentage is negative, so if task 1 reports nothing before its end, this value stays
        // and the check for 100 fails.
        double lastPercent = -1;
        std::map<int, QJsonObject> ended;
        for (const auto& e : events) {
            // A field whose value is null counts as present; what may not happen is that it is
            // left out.
            for (const char* field : fields)
                EXPECT_TRUE(e.contains(field)) << field;
            const int task = e["task"].toInt();
            // The ended event is kept apart, so lastPercent comes from the last report before it.
            // The 100 must therefore be reached while the task still runs and not be set by its
            // end.
            if (e["state"].toString() == "ended")
                ended[task] = e;
            else if (task == 1)
                lastPercent = e["percent"].toDouble();
        }
        EXPECT_DOUBLE_EQ(lastPercent, 100.0);
        EXPECT_EQ(ended[1]["input"].toString().toStdString(), name);
        EXPECT_EQ(ended[1]["outcome"].toString(), "finished");
        EXPECT_TRUE(ended[1]["error"].isNull());
        EXPECT_GT(ended[1]["size"].toInt(), 0);
        // The time is in seconds; anything from 6.22 to 6.32 passes.
        EXPECT_NEAR(ended[1]["time"].toDouble(), 6.27, 0.05);
        EXPECT_EQ(ended[2]["outcome"].toString(), "failed");
        EXPECT_EQ(ended[2]["error"].toString().toStdString(),
                  "not a RealMedia file (Invalid data found when processing input)");
        EXPECT_TRUE(ended[2]["percent"].isNull());
        fs::remove(folder / "a.mp4");
    }
    // A wrong command line has its own exit code, 2, apart from the 1 of a failed conversion.
    const auto bad = RunCli(folder, {"--progress", "yaml", "-i", name, "a.mp4"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.errors.find("--progress takes 'json' or 'json:FILE', not 'yaml'"), std::string::npos);
}

TEST_F(CliRun, LogDirHoldsOneLogATaskWithItsOutcome) {
    std::ofstream(folder / "text.rm") << "hello\n";
    const auto r = RunCli(folder, {"--log-dir", "logs", "-i", testsupport::Media("test.rm"), "a.mp4", "--next",
                                   "-i", "text.rm", "b.mp4"});
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    // A log is named by the task's number, a dash and the input's file name without its folder.
    const std::string first = ReadAll(folder / "logs/1-test.rm.log"), second = ReadAll(folder / "logs/2-text.rm.log");
    EXPECT_NE(first.find("[rm @"), std::string::npos) << first;
    // The lines of the second task must not end up in the log of the first.
    EXPECT_EQ(first.find("text.rm"), std::string::npos) << first;
    // The newline in front makes the outcome a line of its own, and ends_with makes it the last
    // one.
    EXPECT_TRUE(first.ends_with("\noutcome: finished\n")) << first;
    EXPECT_TRUE(second.ends_with("outcome: failed: not a RealMedia file (Invalid data found when processing input)\n"))
        << second;
}

// Ctrl+C in the middle of the first of three tasks run one at a time.
TEST_F(CliRun, AnInterruptedBatchSaysWhatStoppedWhatNeverStartedAndWhatWasKept) {
    for (const char* name : {"a.rm", "b.rm", "c.rm"})
        fs::copy_file(testsupport::Fixture("rv20_long.rm"), folder / name);
    const std::vector<std::string> encode{"-vcodec", "libx264", "-acodec", "aac"};
    // With one task at a time, the second and third cannot have begun while the first is still at
    // work, which is what the "not started" lines rely on.
    std::vector<std::string> args{"-j", "1"};
    // Read at the source's rate, the first task is still at work when
    // its first report comes.
    for (const char* name : {"a", "b", "c"}) {
        // More than the two arguments of "-j 1" means a task is already there, so "--next" goes
        // between tasks and not before the first.
        if (args.size() > 2)
            args.push_back("--next");
        args.insert(args.end(), {"-re", "-i", std::string(name) + ".rm"});
        args.insert(args.end(), encode.begin(), encode.end());
        args.push_back(std::string(name) + ".mp4");
    }
    const pid_t pid = clitest::SpawnCli(folder, args);
    // Must stop the test here: kill with -1 or 0 would send the signal to other processes, the
    // test's own among them.
    ASSERT_GT(pid, 0);
    // Progress of the first task shows once it converts.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the program's own report instead of a fixed time. After 60 seconds the signal is
    // sent anyway, so that the program is ended and the checks below show what it printed.
    while (ReadAll(folder / "stderr.txt").find("[1/3] a.rm") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, SIGINT);
    const auto r = clitest::WaitCli(pid, folder);
    // 130 is 128 plus 2, the number of SIGINT, as shells report a program stopped by Ctrl+C.
    EXPECT_EQ(r.exitCode, 130) << r.errors;
    // Only the start of the time is compared, because how far the first task got differs from run
    // to run.
    EXPECT_NE(r.errors.find("stopped   a.rm (partial output kept, up to 00:00:"), std::string::npos) << r.errors;
    // Both lines are looked for as one piece, so they must follow each other in the order of the
    // command line.
    EXPECT_NE(r.errors.find("not started  b.rm\nnot started  c.rm\n"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("interrupted: 1 stopped, 2 never started, 1 partial output kept: a.mp4"),
              std::string::npos)
        << r.errors;
    // The files have to agree with the report: the partial output is really on the disk, and the
    // tasks that never started created nothing.
    EXPECT_TRUE(fs::exists(folder / "a.mp4"));
    EXPECT_FALSE(fs::exists(folder / "b.mp4"));
    EXPECT_FALSE(fs::exists(folder / "c.mp4"));
}

} // namespace
