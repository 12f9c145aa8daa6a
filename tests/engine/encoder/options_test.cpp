// The option records and the option text against a sink that records every
// call in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "encoder/FFEncodeOptions.h"
#include "support/FFmpegException.h"

namespace {

using ffe::TOutputOptions;

// Puts all kinds of call into one list, so a test can compare their order across kinds. Options
// set by name are stored as name=value; the other calls carry a prefix such as lib: or target:.
class RecordingSink : public ffe::IOptionSink {
public:
    std::vector<std::string> calls;

    void SetOption(const std::string& name, const std::string& value) override {
        calls.push_back(name + "=" + value);
    }
    // True means the value was accepted. A sink that returns false makes ApplyOutputOptions throw.
    bool SetDefaultOptionInt(const std::string& name, int value) override {
        calls.push_back("lib:" + name + "=" + std::to_string(value));
        return true;
    }
    void ApplyTarget(const std::string& type, const std::string& norm,
                     const std::string& fallback) override {
        calls.push_back("target:" + type + "/" + norm + "/" + fallback);
    }
    void SetTotalDuration(int64_t us) override { calls.push_back("duration:" + std::to_string(us)); }
    // The value can depend on the clock, so it is kept apart and the list gets a fixed word that
    // tests can compare.
    void SetRecordingTimestamp(int64_t s) override {
        timestamp = s;
        calls.push_back("timestamp");
    }

    int64_t timestamp = -1;

    std::vector<std::string> changed() const { return calls; }

    // The value last given to an option, by name or through the library setter.
    std::string last(const std::string& name) const {
        // Searches from the back, so a later call hides an earlier one. The prefix includes the
        // equals sign and must stand at the start, which keeps "a" from matching "ab=64000".
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            for (const std::string& prefix : {name + "=", "lib:" + name + "="})
                if (it->rfind(prefix, 0) == 0)
                    return it->substr(prefix.size());
        return "(none)";
    }
};

using Calls = std::vector<std::string>;

// For tests that need just the calls: the defaults list starts empty and is dropped, so nothing
// carries over from one record to the next.
Calls OutputCalls(const TOutputOptions& r) {
    RecordingSink sink;
    ffe::TDefaultsList list;
    ffe::ApplyOutputOptions(sink, r, list);
    return sink.changed();
}

TEST(OptionText, SplitsLinesAndLowerCasesOnlyTheName) {
    // The rows fix the splitting rules. The literal text <CRLF>, \r\n, \r and \n each end a line;
    // blanks are trimmed at the ends of the whole text but kept around the equals sign. The first
    // equals sign divides, so "metadata=title=a=b" has the value "title=a=b". An empty line in the
    // middle gives an empty pair, while blank text gives no lines at all.
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> lines;
    } cases[] = {
        {"  ar=22050<CRLF>ac=1  ", {{"ar", "22050"}, {"ac", "1"}}},
        {"a=1\r\nb=2\rc=3\nd=4", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        {"VCODEC=MPEG4", {{"vcodec", "MPEG4"}}},
        {"vcodec = mpeg4", {{"vcodec ", " mpeg4"}}},
        {"metadata=title=a=b", {{"metadata", "title=a=b"}}},
        {"vn", {{"vn", ""}}},
        {"a=1\n\nb=2", {{"a", "1"}, {"", ""}, {"b", "2"}}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& l : ffe::SplitOptionText(c.text))
            got.emplace_back(l.Name, l.Value);
        EXPECT_EQ(got, c.lines) << c.text;
    }
}

TEST(OptionText, KeyGroupsAreSkippedAsTheCallerAsks) {
    // Of these eight lines, vpre, vf, newvideo and the empty one are skipped in both calls. The
    // flag decides about acodec and s: with true four lines pass, with false just qmin and vn.
    const std::string text = "acodec=aac\ns=640x480\nvpre=x\nvf=scale=1:1\nnewvideo\nqmin=3\n\nVN=0";
    RecordingSink withCodecs, withoutCodecs;
    ffe::ApplyOptionText(withCodecs, text, true);
    ffe::ApplyOptionText(withoutCodecs, text, false);
    EXPECT_EQ(withCodecs.calls, (Calls{"acodec=aac", "s=640x480", "qmin=3", "vn=0"}));
    EXPECT_EQ(withoutCodecs.calls, (Calls{"qmin=3", "vn=0"}));
}

TEST(OutputRecord, DefaultRecordAppliesNothing) {
    RecordingSink sink;
    // A field left at its default must produce no call, or it would override a value the text or
    // the library had set. The list must stay empty as well.
    ffe::TDefaultsList list;
    ffe::ApplyOutputOptions(sink, TOutputOptions{}, list);
    EXPECT_EQ(sink.calls, Calls{});
    EXPECT_TRUE(list.Lines().empty());
}

// A library value the task refuses fails the record with its name and value,
// and nothing after it is applied.
TEST(OutputRecord, ARefusedLibraryValueFailsTheRecord) {
    struct RefusingSink : RecordingSink {
        bool SetDefaultOptionInt(const std::string& name, int value) override {
            // Records before refusing, so the refused call shows up as the last entry of the list.
            RecordingSink::SetDefaultOptionInt(name, value);
            return name != "muxrate";
        }
    } sink;
    TOutputOptions r;
    // These are applied in the order packetsize, muxrate, vb. The refusal comes second, so a
    // missing vb call shows that the record was abandoned at that point.
    r.PacketSize = 188;
    r.MuxRate = 7;
    r.VideoBitrate = 500000;
    ffe::TDefaultsList list;
    // The message has to be compared as well as the type, so the exception is caught by hand. FAIL
    // leaves the test if nothing was thrown.
    try {
        ffe::ApplyOutputOptions(sink, r, list);
        FAIL() << "the refused value was dropped";
    } catch (const ffe::FFmpegException& e) {
        EXPECT_STREQ(e.what(), "Invalid value \"7\" for option \"muxrate\"");
    }
    EXPECT_EQ(sink.calls, (Calls{"lib:packetsize=188", "lib:muxrate=7"}));
}

// Every field that has an option of the same meaning: the text's value stays
// in force while the field is at its default, and a field that is set wins.
TEST(OutputRecord, TheTextsValueWinsOverADefaultFieldAndASetFieldWinsOverTheText) {
    // The setters capture nothing, so they convert to plain function pointers. Values are compared
    // as the text the sink receives, for example 0.5f as "0.5" and 2500000 microseconds as
    // "2.500000".
    struct Case {
        const char* option;
        const char* text; // the value in the option text
        void (*set)(TOutputOptions&);
        const char* field; // the value the set field gives
    } cases[] = {
        {"f", "matroska", [](TOutputOptions& r) { r.FileFormat = "mp4"; }, "mp4"},
        {"packetsize", "100", [](TOutputOptions& r) { r.PacketSize = 200; }, "200"},
        {"muxrate", "100", [](TOutputOptions& r) { r.MuxRate = 200; }, "200"},
        {"muxdelay", "0.2", [](TOutputOptions& r) { r.MuxMaxDelay = 0.5f; }, "0.5"},
        {"muxpreload", "0.2", [](TOutputOptions& r) { r.MuxPreload = 0.5f; }, "0.5"},
        {"an", "0", [](TOutputOptions& r) { r.AudioDisable = true; }, "1"},
        {"vol", "100", [](TOutputOptions& r) { r.AudioVolume = 512; }, "512"},
        {"ac", "1", [](TOutputOptions& r) { r.AudioChannels = 2; }, "2"},
        {"ar", "22050", [](TOutputOptions& r) { r.AudioSampleRate = 44100; }, "44100"},
        {"ab", "64000", [](TOutputOptions& r) { r.AudioBitrate = 128000; }, "128000"},
        {"abt", "1000", [](TOutputOptions& r) { r.AudioBitrateTolerance = 2000; }, "2000"},
        {"alang", "eng", [](TOutputOptions& r) { r.AudioLanguage = "chi"; }, "chi"},
        {"async", "1", [](TOutputOptions& r) { r.AudioSyncMethod = 100; }, "100"},
        {"atag", "abcd", [](TOutputOptions& r) { r.AudioTag = "mp4a"; }, "mp4a"},
        {"vn", "0", [](TOutputOptions& r) { r.VideoDisable = true; }, "1"},
        {"r", "25", [](TOutputOptions& r) { r.FrameRate = "30"; }, "30"},
        {"aspect", "4:3", [](TOutputOptions& r) { r.AspectRatio = "16:9"; }, "16:9"},
        {"croptop", "2", [](TOutputOptions& r) { r.CropTop = 4; }, "4"},
        {"cropbottom", "2", [](TOutputOptions& r) { r.CropBottom = 4; }, "4"},
        {"cropleft", "2", [](TOutputOptions& r) { r.CropLeft = 4; }, "4"},
        {"cropright", "2", [](TOutputOptions& r) { r.CropRight = 4; }, "4"},
        {"g", "12", [](TOutputOptions& r) { r.GopSize = 250; }, "250"},
        {"vb", "300000", [](TOutputOptions& r) { r.VideoBitrate = 800000; }, "800000"},
        {"maxrate", "300000", [](TOutputOptions& r) { r.VideoMaxRate = 800000; }, "800000"},
        {"minrate", "300000", [](TOutputOptions& r) { r.VideoMinRate = 800000; }, "800000"},
        {"bt", "300000", [](TOutputOptions& r) { r.VideoBitrateTolerance = 800000; }, "800000"},
        {"bufsize", "300000", [](TOutputOptions& r) { r.VideoBufSize = 800000; }, "800000"},
        {"vsync", "0", [](TOutputOptions& r) { r.VideoSyncMethod = 2; }, "2"},
        {"vtag", "abcd", [](TOutputOptions& r) { r.VideoTag = "XVID"; }, "XVID"},
        {"vlang", "eng", [](TOutputOptions& r) { r.VideoLanguage = "chi"; }, "chi"},
        {"sn", "0", [](TOutputOptions& r) { r.SubtitleDisable = true; }, "1"},
        {"slang", "eng", [](TOutputOptions& r) { r.SubtitleLanguage = "chi"; }, "chi"},
        {"isync", "0", [](TOutputOptions& r) { r.InputSync = true; }, "1"},
        {"copyts", "0", [](TOutputOptions& r) { r.CopyTs = true; }, "1"},
        {"ss", "1", [](TOutputOptions& r) { r.StartTime = 2500000; }, "2.500000"},
        {"t", "1", [](TOutputOptions& r) { r.Duration = 2500000; }, "2.500000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        TOutputOptions r;
        r.ExtOptions = std::string(c.option) + "=" + c.text;
        RecordingSink byText, byField;
        // Separate sinks and lists keep the first pass from leaving anything behind for the
        // second.
        ffe::TDefaultsList list, fieldList;
        ffe::ApplyOutputOptions(byText, r, list);
        EXPECT_EQ(byText.last(c.option), c.text);
        // The same record now holds both values. For ar the sink gets 22050 from the text and then
        // 44100 from the field, and last() returns the later one.
        c.set(r);
        ffe::ApplyOutputOptions(byField, r, fieldList);
        EXPECT_EQ(byField.last(c.option), c.field);
    }
}

TEST(OutputRecord, FieldsAreAppliedAfterTheTextInFieldOrder) {
    TOutputOptions r;
    r.ExtOptions = "ar=22050<CRLF>ac=1<CRLF>alang=eng";
    r.AudioSampleRate = 44100;
    // The assignments are deliberately out of order: the calls follow the order of the record, so
    // ab comes before vb although it is set after it, and f leads the fields although it is set
    // last.
    r.VideoBitrate = 800000;
    r.AudioBitrate = 128000;
    r.MuxPreload = 0.5f;
    r.CropTop = 0; // not > 0: not applied
    r.CropLeft = 8;
    // Zero is a real volume and gives vol=0, unlike a crop of zero, which counts as unset.
    r.AudioVolume = 0;
    r.AudioTag = "mp4a";
    r.VideoDisable = true;
    r.CopyTs = true;
    r.StartTime = 1500000;
    // A duration leads to two calls: the option t in seconds, 60.000000, and the total in
    // microseconds, 60000000.
    r.Duration = 60000000;
    r.FileFormat = "mp4";
    RecordingSink sink;
    ffe::TDefaultsList list;
    ffe::ApplyOutputOptions(sink, r, list);
    // The text's ar=22050 stays in the list ahead of the field's ar=44100. The field wins by
    // coming later, not by removing the line.
    EXPECT_EQ(sink.calls, (Calls{"ar=22050", "ac=1", "alang=eng", "f=mp4", "muxpreload=0.5", "vol=0",
                                 "ar=44100", "lib:ab=128000", "atag=mp4a", "vn=1", "cropleft=8",
                                 "lib:vb=800000", "copyts=1", "ss=1.500000", "t=60.000000",
                                 "duration:60000000"}));
}

TEST(OutputRecord, FieldWinsForTheMainStreamAndTextFillsTheRest) {
    struct Case {
        const char* what;
        TOutputOptions record;
        Calls calls;
    };
    // The codec is in both places and the field is used, so mpeg4 does not appear. The size and
    // audio codec have no field set and come from the text. Of the two filter lines, the first,
    // hflip, is taken.
    TOutputOptions fieldAndText;
    fieldAndText.VideoCodec = "libx264";
    fieldAndText.ExtOptions = "vcodec=mpeg4\nacodec=aac\ns=320x240\nvfilters=hflip\nvf=vflip";
    TOutputOptions upper;
    upper.ExtOptions = "VCODEC=mpeg4";
    // The name here is "vcodec " with its blank, which is not the codec key. It passes through as
    // an ordinary option and keeps its place and blanks.
    TOutputOptions blanks;
    blanks.ExtOptions = "vcodec = mpeg4";
    // The field a1 wins over the text's a2, vpre comes from the text, and a preset with an empty
    // value gives no call.
    TOutputOptions presets;
    presets.AudioPreset = "a1";
    presets.ExtOptions = "vpre=libx264-fast\napre=a2\nspre=";
    // Target 3 is dvd and fallback 2 is ntsc. Norm 7 is outside the known values and is passed on
    // as auto instead of failing.
    TOutputOptions target;
    target.Target = 3;
    target.TargetNorm = 7;
    target.TargetFallbackNorm = 2;
    // The fallback norm is not set here and arrives as pal, its default.
    TOutputOptions pal;
    pal.Target = 1;
    pal.TargetNorm = 1;
    const Case cases[] = {
        {"field over text", fieldAndText, {"acodec=aac", "vcodec=libx264", "s=320x240", "vf=hflip"}},
        {"upper-case name", upper, {"vcodec=mpeg4"}},
        {"blanks keep the name apart", blanks, {"vcodec = mpeg4"}},
        {"presets", presets, {"apre=a1", "vpre=libx264-fast"}},
        {"target, unknown norm", target, {"target:dvd/auto/ntsc"}},
        {"target pal", pal, {"target:vcd/pal/pal"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputCalls(c.record), c.calls) << c.what;
}

TEST(OutputRecord, StreamAddingLinesTakeTheKthRemainingKey) {
    // The first newvideo takes the first vcodec, the second newvideo the second. When there are
    // more streams than keys the last key serves again, so one mpeg4 line covers both streams.
    // Audio, video and subtitle lines are counted separately.
    struct Case {
        const char* what;
        std::string videoCodec, text;
        Calls streamCalls;
    } cases[] = {
        {"text only", "", "vcodec=libx264\nnewvideo\nvcodec=mpeg4\nnewvideo",
         {"vcodec=libx264", "newvideo=", "vcodec=mpeg4", "newvideo="}},
        {"field set", "h264", "vcodec=libx264\nnewvideo\nvcodec=mpeg4\nnewvideo",
         {"vcodec=libx264", "newvideo=", "vcodec=mpeg4", "newvideo="}},
        {"more streams than keys", "", "vcodec=mpeg4\ns=160x120\nnewvideo\nnewvideo",
         {"vcodec=mpeg4", "s=160x120", "newvideo=", "vcodec=mpeg4", "s=160x120", "newvideo="}},
        {"kinds apart", "", "acodec=mp2\nnewaudio\nscodec=mov_text\nnewsubtitle\nnewaudio",
         {"acodec=mp2", "newaudio=", "scodec=mov_text", "newsubtitle=", "acodec=mp2", "newaudio="}},
    };
    for (const auto& c : cases) {
        TOutputOptions r;
        r.VideoCodec = c.videoCodec;
        r.ExtOptions = c.text;
        RecordingSink main, streams;
        ffe::TDefaultsList list;
        ffe::ApplyOutputOptions(main, r, list);
        // This matters when the field is set: def_vcodec must then hold the field's h264 and not
        // the text's libx264.
        const std::string mainCodec = c.videoCodec.empty() ? list.Value("def_vcodec") : c.videoCodec;
        EXPECT_EQ(list.Value("def_vcodec"), mainCodec) << c.what;
        // Must follow ApplyOutputOptions, which fills the list that this call draws its stream
        // settings from.
        ffe::ApplyStreamOptions(streams, r.ExtOptions, list);
        EXPECT_EQ(streams.calls, c.streamCalls) << c.what;
    }
}

TEST(OutputRecord, MetadataAndTimestamp) {
    TOutputOptions r;
    // A year of 0 counts as unset and gives no line. The rest come out as track, title, genre, and
    // a title that contains an equals sign passes through whole.
    r.Info.Year = 0;
    r.Info.Track = 3;
    r.Info.Title = "标题=1";
    r.Info.Genre = "x";
    EXPECT_EQ(OutputCalls(r), (Calls{"metadata=track=3", "metadata=title=标题=1", "metadata=genre=x"}));

    r = TOutputOptions{};
    // Zero asks for the current time. The clock is read just before the call, and the result may
    // lie up to two seconds later to allow for a slow run.
    r.Info.Timestamp = 0;
    RecordingSink sink;
    ffe::TDefaultsList list;
    const int64_t before = std::time(nullptr);
    ffe::ApplyOutputOptions(sink, r, list);
    EXPECT_GE(sink.timestamp, before);
    EXPECT_LE(sink.timestamp, before + 2);
}

TEST(OutputRecord, TimestampFollowsTheLocalRulesOfItsDate) {
    // 2020-07-01 12:00 and 2020-01-01 12:00 in a zone with summer time.
    const char* saved = std::getenv("TZ");
    // Copied at once, because the setenv call below may invalidate the pointer that getenv
    // returned.
    const std::string old = saved ? saved : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // Day 25569 is 1970-01-01, so 44013.5 is 18444.5 days later, or 1593604800 seconds. Summer
    // time is two hours ahead of UTC, and taking off 7200 gives 1593597600. The winter date loses
    // 3600, so one fixed offset could not satisfy both lines.
    EXPECT_EQ(ffe::LocalDateTimeToUnix(44013.5), 1593597600); // 10:00 UTC in summer
    EXPECT_EQ(ffe::LocalDateTimeToUnix(43831.5), 1577876400); // 11:00 UTC in winter
    // A date too large for the conversion throws instead of giving a meaningless number.
    EXPECT_THROW(ffe::LocalDateTimeToUnix(1e300), ffe::FFmpegException);
    // An unset variable is not the same as an empty one, so it is removed again if it was not
    // there. The checks above are EXPECTs, so a failed one still reaches this restore, which later
    // tests in the process depend on.
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(InputRecord, AppliedInOrderAndOnlyWhenSet) {
    ffe::TInputOptions r;
    // The codec line passes, the preset line is skipped, and the unset fields add nothing.
    r.ExtOptions = "acodec=ac3\nvpre=x\nitsoffset=1";
    RecordingSink unset;
    ffe::ApplyInputOptions(unset, r);
    EXPECT_EQ(unset.calls, (Calls{"acodec=ac3", "itsoffset=1"}));

    r.ExtOptions.clear();
    r.FileFormat = "rm";
    // Negative starts are applied. The whole seconds are 0 here, so the sign has to survive by
    // itself in -0.250000.
    r.StartTime = -250000;
    // Zero is a valid program number and is applied, so it cannot stand for unset.
    r.ProgramId = 0;
    RecordingSink set;
    ffe::ApplyInputOptions(set, r);
    EXPECT_EQ(set.calls, (Calls{"f=rm", "ss=-0.250000", "programid=0"}));
}

} // namespace
