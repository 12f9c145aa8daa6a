// The option builder as plain functions: one table of items and what their
// records must hold, then the source facts, the profile, the size estimate
// and the fitted drawing.
#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "UnitOptionBuilder.h"

namespace {

// A profile with one video and one audio choice, both the defaults.
std::unique_ptr<TProfile> MakeProfile(const QString& name, const QString& ext,
                                      const QString& videoName = QStringLiteral("H.264"),
                                      const QString& videoCodec = QStringLiteral("libx264"),
                                      bool audio = true) {
    // The profile owns its codec choices, and ApplyProfile stores raw pointers into it in the
    // item, so a test must keep the returned pointer alive for as long as it uses the item.
    auto p = std::make_unique<TProfile>();
    p->Name = name;
    p->FullName = name;
    p->ExtName = ext;
    // An empty codec leaves VideoCodecs empty and DefaultVCodec blank, which is how the audio-only
    // row gets a profile without a video choice.
    if (!videoCodec.isEmpty()) {
        auto v = std::make_unique<TVideoCodc>();
        v->Name = videoName;
        v->Codec = videoCodec;
        v->Size = QStringLiteral("640x480");
        v->Bitrate = QStringLiteral("768K");
        // A rate of "ignore_me" comes out as an empty FrameRate in the record, so a rate seen in a
        // row comes from its adjust step or from a codec or profile rule.
        v->FrameRate = QStringLiteral("ignore_me");
        p->DefaultVCodec = videoName;
        p->VideoCodecs.push_back(std::move(v));
    }
    if (audio) {
        auto a = std::make_unique<TAudioCodc>();
        a->Name = QStringLiteral("AAC");
        a->Codec = QStringLiteral("aac");
        a->Bitrate = QStringLiteral("128K");
        a->SampleRate = QStringLiteral("44100");
        a->Channels = QStringLiteral("2");
        // The default is matched by the choice's name, not its codec. It has to be copied before
        // the move on the next line, which leaves `a` null.
        p->DefaultACodec = a->Name;
        p->AudioCodecs.push_back(std::move(a));
    }
    return p;
}

// Times are in microseconds, so this is a 60 s source. InfoText and FormatName are left unset, and
// tests that need them fill them in.
TSourceFacts Source640() {
    TSourceFacts s;
    s.FileName = QStringLiteral("/media/film.rmvb");
    s.Duration = 60000000;
    s.VideoStreamCount = 1;
    s.FirstVideoWidth = 640;
    s.FirstVideoHeight = 480;
    return s;
}

// Hands out the given draws in order, then "ZZZZ" once they run out. The list sits behind a
// shared_ptr so that copies of the returned function take from one queue instead of each starting
// again at the first draw.
TRandomLetters Letters(QStringList draws) {
    auto shared = std::make_shared<QStringList>(std::move(draws));
    return [shared] { return shared->isEmpty() ? QStringLiteral("ZZZZ") : shared->takeFirst(); };
}

// A row names just the fields that differ from these defaults. Designated initialisers must follow
// the order of declaration, so moving a field here breaks rows that set it together with its
// neighbours. A row needs either `expect` or `error`: RunCase calls `expect` without a null check
// when `error` is not set.
struct Case {
    const char* name = "";
    QString profileName = QStringLiteral("MP4");
    QString ext = QStringLiteral("mp4");
    QString videoName = QStringLiteral("H.264");
    // With mpeg4 the rows stay clear of the libx264 rule, which would set a preset and force the
    // rate to 30.
    QString videoCodec = QStringLiteral("mpeg4");
    bool audio = true;
    std::function<void(TMediaInfo&)> adjust = nullptr;
    std::function<void(const ffe::TOutputOptions&)> expect = nullptr;
    const char* error = nullptr; // a part of the reason when the item is refused
};

// Takes one row through the whole path: source facts, then profile, then the row's own changes,
// then the builder. The profile is declared before the item, so it is destroyed after the item
// that points into it.
void RunCase(const Case& c) {
    SCOPED_TRACE(c.name);
    auto profile = MakeProfile(c.profileName, c.ext, c.videoName, c.videoCodec, c.audio);
    TMediaInfo info;
    AttachSource(info, Source640());
    ApplyProfile(info, profile.get());
    // Runs last so that the row's values replace what the source and the profile have put in the
    // item.
    if (c.adjust)
        c.adjust(info);
    ffe::TOutputOptions out;
    QString error;
    // The single draw makes the name predictable. Were the AbCd name taken, the next draw would be
    // "ZZZZ" and the check of the file name in the first row would fail.
    const bool ok = BuildOutputOptions(info, QStringLiteral("/out"), Letters({"AbCd"}), out, error);
    // A refused item is judged by its reason alone, and the record is not looked at. Matching a
    // part of the text leaves the rest of the wording free to change.
    if (c.error) {
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
        return;
    }
    // The assertion leaves RunCase, not the test, so a failed row skips its `expect` and the rows
    // after it still run.
    ASSERT_TRUE(ok) << error.toStdString();
    c.expect(out);
}

// In the record K counts as 1000, so 768K becomes 768000. A text that is empty, not a number or
// lacks the K falls back to 200000 for video and 64000 for audio. Volume is scaled so that 100 %
// is 256, which makes 50 % 128, and it stays at -1 when there is no audio codec.
TEST(OptionBuilder, OutputRecordOfEachKindOfItem) {
    using O = ffe::TOutputOptions;
    const Case cases[] = {
        {.name = "name, extension, hooks and the plain fields",
         .expect =
             [](const O& o) {
                 // The name is the output folder, the source's base name without .rmvb, "_(new)_",
                 // the drawn letters and the profile's extension.
                 EXPECT_EQ(o.FileName, "/out/film_(new)_AbCd.mp4");
                 EXPECT_EQ(o.FileExt, ".mp4");
                 EXPECT_EQ(o.VideoCodec, "mpeg4");
                 EXPECT_EQ(o.AudioCodec, "aac");
                 EXPECT_EQ(o.FrameSize, "640x480");
                 EXPECT_EQ(o.FrameRate, "");
                 EXPECT_EQ(o.AudioChannels, 2);
                 EXPECT_EQ(o.AudioSampleRate, 44100);
                 EXPECT_FALSE(o.AudioHook);
                 EXPECT_TRUE(o.VideoInputHook);
                 EXPECT_TRUE(o.VideoOutputHook);
                 EXPECT_FALSE(o.VideoDisable);
                 EXPECT_EQ(o.Target, 0);
                 // NoValue and -1 mean "not set": without a clip there is no duration limit, and
                 // without a crop there are no margins. A crop margin of 0 is a different value,
                 // seen when a crop is attached.
                 EXPECT_EQ(o.Duration, ffe::NoValue);
                 EXPECT_EQ(o.CropTop, -1);
             }},
        {.name = "bit rates 768K and 128K",
         .expect = [](const O& o) { EXPECT_EQ(o.VideoBitrate, 768000); EXPECT_EQ(o.AudioBitrate, 128000); }},
        {.name = "bit rates empty and not numbers fall back",
         .adjust = [](TMediaInfo& i) { i.VideoBitrate.clear(); i.AudioBitrate = QStringLiteral("abcK"); },
         .expect = [](const O& o) { EXPECT_EQ(o.VideoBitrate, 200000); EXPECT_EQ(o.AudioBitrate, 64000); }},
        {.name = "a bit rate without K has no number",
         .adjust = [](TMediaInfo& i) { i.VideoBitrate = QStringLiteral("768"); },
         .expect = [](const O& o) { EXPECT_EQ(o.VideoBitrate, 200000); }},
        {.name = "default bit rates are the codecs'",
         .adjust = [](TMediaInfo& i) { i.VideoBitrate = i.AudioBitrate = QStringLiteral("default"); },
         .expect = [](const O& o) { EXPECT_EQ(o.VideoBitrate, 768000); EXPECT_EQ(o.AudioBitrate, 128000); }},
        {.name = "channels and sample rate that are not numbers",
         .adjust = [](TMediaInfo& i) { i.Channels.clear(); i.SampleRate = QStringLiteral("x"); },
         .expect = [](const O& o) { EXPECT_EQ(o.AudioChannels, 2); EXPECT_EQ(o.AudioSampleRate, 22050); }},
        {.name = "ignore_me: the source's size, no aspect, no rate",
         .adjust =
             [](TMediaInfo& i) {
                 // Differs from both the attached source and the profile, which are 640x480, so
                 // the expected 352x288 can have come from SourceSize alone.
                 i.SourceSize = QStringLiteral("352x288");
                 i.Size = i.Aspect = i.FrameRate = QStringLiteral("ignore_me");
             },
         .expect =
             [](const O& o) {
                 EXPECT_EQ(o.FrameSize, "352x288");
                 EXPECT_EQ(o.AspectRatio, "");
                 EXPECT_EQ(o.FrameRate, "");
             }},
        {.name = "aspect and rate given",
         .adjust = [](TMediaInfo& i) { i.Aspect = QStringLiteral("16:9"); i.FrameRate = QStringLiteral("25"); },
         .expect = [](const O& o) { EXPECT_EQ(o.AspectRatio, "16:9"); EXPECT_EQ(o.FrameRate, "25"); }},
        {.name = "libx264: preset and 30 frames whatever the item's rate",
         .videoCodec = QStringLiteral("libx264"),
         .adjust = [](TMediaInfo& i) { i.FrameRate = QStringLiteral("25"); },
         .expect =
             [](const O& o) {
                 // The item asks for 25 and the rule still writes 30.
                 EXPECT_EQ(o.VideoPreset, "libx264-default");
                 EXPECT_EQ(o.FrameRate, "30");
             }},
        {.name = "libx264 comes before the MPEG-2 rule",
         .profileName = QStringLiteral("MPEG-2"),
         .ext = QStringLiteral("mkv"),
         .videoCodec = QStringLiteral("libx264"),
         .expect = [](const O& o) { EXPECT_EQ(o.FrameRate, "30"); EXPECT_EQ(o.TargetNorm, 0); }},
        {.name = "DivX gets its tag",
         .profileName = QStringLiteral("DivX"),
         .ext = QStringLiteral("avi"),
         .expect = [](const O& o) { EXPECT_EQ(o.VideoTag, "DIVX"); EXPECT_EQ(o.VideoPreset, ""); }},
        {.name = "MPEG-1: 25 frames, PAL",
         .profileName = QStringLiteral("MPEG-1"),
         .ext = QStringLiteral("avi"),
         .expect =
             [](const O& o) {
                 // The rule goes by the profile's name. The extension is avi, so the norm is set
                 // while Target stays 0.
                 EXPECT_EQ(o.FrameRate, "25");
                 EXPECT_EQ(o.TargetNorm, 1);
                 EXPECT_EQ(o.TargetFallbackNorm, 1);
                 EXPECT_EQ(o.Target, 0);
             }},
        {.name = "rm: no rate, no audio codec",
         .profileName = QStringLiteral("RM"),
         .ext = QStringLiteral("rm"),
         .adjust = [](TMediaInfo& i) { i.FrameRate = QStringLiteral("25"); },
         .expect = [](const O& o) { EXPECT_EQ(o.FrameRate, ""); EXPECT_EQ(o.AudioCodec, ""); }},
        {.name = "vcd target, PAL choice",
         .ext = QStringLiteral("vcd"),
         .videoName = QStringLiteral("PAL"),
         .expect =
             [](const O& o) {
                 // The extension picks the target: 1 for vcd, 2 for svcd, 3 for dvd, 0 for none.
                 // The name of the video choice, not its codec, picks the norm: 1 for PAL, 2 for
                 // NTSC.
                 EXPECT_EQ(o.Target, 1);
                 EXPECT_EQ(o.TargetNorm, 1);
                 EXPECT_EQ(o.TargetFallbackNorm, 1);
             }},
        {.name = "svcd target, NTSC choice",
         .ext = QStringLiteral("svcd"),
         .videoName = QStringLiteral("NTSC"),
         .expect =
             [](const O& o) {
                 EXPECT_EQ(o.Target, 2);
                 EXPECT_EQ(o.TargetNorm, 2);
                 EXPECT_EQ(o.TargetFallbackNorm, 2);
             }},
        {.name = "dvd target, a choice of another name",
         .ext = QStringLiteral("dvd"),
         .expect =
             [](const O& o) {
                 // The choice is called "H.264", which is neither PAL nor NTSC, so the norm stays
                 // open at 0 and the fallback is PAL.
                 EXPECT_EQ(o.Target, 3);
                 EXPECT_EQ(o.TargetNorm, 0);
                 EXPECT_EQ(o.TargetFallbackNorm, 1);
             }},
        {.name = "mpg: no target, NTSC norm",
         .ext = QStringLiteral("mpg"),
         .videoName = QStringLiteral("NTSC"),
         .expect = [](const O& o) { EXPECT_EQ(o.Target, 0); EXPECT_EQ(o.TargetNorm, 2); }},
        {.name = "vob: no target, PAL norm, the codec kept",
         .ext = QStringLiteral("vob"),
         .videoName = QStringLiteral("PAL"),
         .expect =
             [](const O& o) {
                 // The extension vob sets a norm but no target, and unlike flv and swf it does not
                 // blank the codec.
                 EXPECT_EQ(o.Target, 0);
                 EXPECT_EQ(o.TargetNorm, 1);
                 EXPECT_EQ(o.VideoCodec, "mpeg4");
             }},
        {.name = "flv: the format's own encoder",
         .ext = QStringLiteral("flv"),
         .expect = [](const O& o) { EXPECT_EQ(o.VideoCodec, ""); EXPECT_EQ(o.Target, 0); }},
        {.name = "swf: the format's own encoder",
         .ext = QStringLiteral("swf"),
         .expect = [](const O& o) { EXPECT_EQ(o.VideoCodec, ""); }},
        {.name = "crop 10/3/1/0 % of 640x480",
         .adjust =
             [](TMediaInfo& i) {
                 // Margins are percentages, top and bottom of the height, left and right of the
                 // width. The results fit rounding down to an even number of pixels: 10 % of 480
                 // is 48, and 3 % is 14.4, which gives 14. Right is not set and comes out as 0.
                 i.Crop = std::make_unique<TCropEft>();
                 i.Crop->Enabled = true;
                 i.Crop->Top = 10;
                 i.Crop->Bottom = 3;
                 i.Crop->Left = 1;
             },
         .expect =
             [](const O& o) {
                 EXPECT_EQ(o.CropTop, 48);
                 EXPECT_EQ(o.CropBottom, 14);
                 EXPECT_EQ(o.CropLeft, 6); // 6.4 of 640
                 EXPECT_EQ(o.CropRight, 0);
             }},
        {.name = "crop 7 % of a height of 250 is 16",
         .adjust =
             [](TMediaInfo& i) {
                 // 7 % of 250 is 17.5. Plain truncation would give 17, so this row is the one that
                 // shows the step down to an even number, 16.
                 i.SourceSize = QStringLiteral("320x250");
                 i.Crop = std::make_unique<TCropEft>();
                 // Enabled is left at its default here, and the margins are still expected in the
                 // record.
                 i.Crop->Top = 7;
                 i.Crop->Right = 1.5; // 4.8 of 320
             },
         .expect = [](const O& o) { EXPECT_EQ(o.CropTop, 16); EXPECT_EQ(o.CropRight, 4); }},
        {.name = "crop margins come from the source, not the output size",
         .adjust =
             [](TMediaInfo& i) {
                 // Taken from this output size, the margins would be 24 and 32. The expected 48
                 // and 64 are 10 % of the source's 480 and 640.
                 i.Size = QStringLiteral("320x240");
                 i.Crop = std::make_unique<TCropEft>();
                 i.Crop->Top = 10;
                 i.Crop->Left = 10;
             },
         .expect =
             [](const O& o) {
                 EXPECT_EQ(o.FrameSize, "320x240");
                 EXPECT_EQ(o.CropTop, 48);
                 EXPECT_EQ(o.CropLeft, 64);
             }},
        {.name = "crop of a source of unknown size: from the output size",
         .adjust =
             [](TMediaInfo& i) {
                 // Clears the 640x480 that AttachSource filled in. The output size then stands in,
                 // and 10 % of 240 gives 24.
                 i.SourceSize.clear();
                 i.Size = QStringLiteral("320x240");
                 i.Crop = std::make_unique<TCropEft>();
                 i.Crop->Top = 10;
             },
         .expect = [](const O& o) { EXPECT_EQ(o.CropTop, 24); }},
        {.name = "crop with a size that is not WxH refuses the item",
         .adjust =
             [](TMediaInfo& i) {
                 // An attached crop is enough to make the builder read the size, even though no
                 // margin is set in this row. The bad text is quoted in the reason.
                 i.SourceSize.clear();
                 i.Size = QStringLiteral("abc");
                 i.Crop = std::make_unique<TCropEft>();
             },
         .error = "'abc' is not a valid integer value"},
        {.name = "crop leaving under 2 pixels refuses the item",
         .adjust =
             [](TMediaInfo& i) {
                 i.Crop = std::make_unique<TCropEft>();
                 // Each side takes 320 of the 640 pixels, which leaves a width of 0.
                 i.Crop->Left = 50;
                 i.Crop->Right = 50;
             },
         .error = "the crop leaves"},
        {.name = "clip applied: the duration",
         .adjust =
             [](TMediaInfo& i) {
                 i.Clip = std::make_unique<TDurationEft>();
                 i.Clip->Enabled = true;
                 // The start does not show in the output record. It goes into the input record,
                 // which the InputRecord test checks.
                 i.Clip->StartTime = 5000000;
                 i.Clip->Duration = 10000000;
             },
         .expect = [](const O& o) { EXPECT_EQ(o.Duration, 10000000); }},
        {.name = "clip set but not applied: no duration",
         .adjust =
             [](TMediaInfo& i) {
                 // Enabled is left off, so the clip's 10 s must not reach the record.
                 i.Clip = std::make_unique<TDurationEft>();
                 i.Clip->Duration = 10000000;
             },
         .expect = [](const O& o) { EXPECT_EQ(o.Duration, ffe::NoValue); }},
        {.name = "volume 100 %", .expect = [](const O& o) { EXPECT_EQ(o.AudioVolume, 256); }},
        {.name = "volume 50 %",
         .adjust = [](TMediaInfo& i) { i.Volume = 50; },
         .expect = [](const O& o) { EXPECT_EQ(o.AudioVolume, 128); }},
        {.name = "volume 0 % chosen with an audio codec",
         .adjust = [](TMediaInfo& i) { i.Volume = 0; },
         .expect = [](const O& o) { EXPECT_EQ(o.AudioVolume, 0); }},
        {.name = "no audio codec: the volume is left alone",
         .audio = false,
         .expect = [](const O& o) { EXPECT_EQ(o.AudioVolume, -1); }},
        {.name = "audio-only profile: no video stream",
         .profileName = QStringLiteral("MP3"),
         .ext = QStringLiteral("mp3"),
         .videoCodec = QString(),
         .expect = [](const O& o) { EXPECT_TRUE(o.VideoDisable); }},
        {.name = "no profile: not converted",
         .adjust = [](TMediaInfo& i) { i.Profile = nullptr; },
         .error = "no profile"},
    };
    for (const Case& c : cases)
        RunCase(c);
}

// Uses the real letter source instead of a fixed draw, so the check is a pattern: exactly four
// ASCII letters, with the brackets of "(new)" escaped and both ends anchored.
TEST(OptionBuilder, OutputNamePattern) {
    auto profile = MakeProfile(QStringLiteral("MP4"), QStringLiteral("mp4"));
    TMediaInfo info;
    AttachSource(info, Source640());
    ApplyProfile(info, profile.get());
    ffe::TOutputOptions out;
    QString error;
    ASSERT_TRUE(BuildOutputOptions(info, QStringLiteral("/out"), DefaultRandomLetters(), out, error));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^/out/film_\(new\)_[A-Za-z]{4}\.mp4$)"))
                    .match(QString::fromStdString(out.FileName))
                    .hasMatch())
        << out.FileName;
}

// Two kinds of taken name are set up, a regular file and a link whose target does not exist, and
// the builder must step over both.
TEST(OptionBuilder, ExistingFilesAreNeverChosen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto profile = MakeProfile(QStringLiteral("MP4"), QStringLiteral("mp4"));
    TMediaInfo info;
    AttachSource(info, Source640());
    ApplyProfile(info, profile.get());
    // Has to follow the builder's own naming pattern. Otherwise the draw "AAAA" would meet no
    // existing file and the test would prove nothing.
    const QString taken = dir.filePath(QStringLiteral("film_(new)_AAAA.mp4"));
    QFile f(taken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
    f.close();
    // QFile::exists follows links and reports false for a dangling one, so a builder that relied
    // on it alone would pick BBBB. The link itself has to count as taken.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("film_(new)_BBBB.mp4"))));

    ffe::TOutputOptions out;
    QString error;
    ASSERT_TRUE(BuildOutputOptions(info, dir.path(), Letters({"AAAA", "BBBB", "CCCC"}), out, error));
    EXPECT_EQ(QString::fromStdString(out.FileName), dir.filePath(QStringLiteral("film_(new)_CCCC.mp4")));

    // Letters gives "ZZZZ" after these 50 draws, and that name is free. The refusal below
    // therefore also pins that the builder gives up within 50 tries; a higher limit needs a longer
    // list here.
    QStringList always;
    for (int i = 0; i < 50; ++i)
        always << QStringLiteral("AAAA");
    EXPECT_FALSE(BuildOutputOptions(info, dir.path(), Letters(always), out, error));
    EXPECT_TRUE(error.contains(QStringLiteral("no free output name"))) << error.toStdString();
    // Reads the file back to show that neither the successful search nor the refused one has
    // truncated or replaced it.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep");
}

// The file name and format come from the source facts, while the start time comes from the item's
// clip.
TEST(OptionBuilder, InputRecord) {
    TMediaInfo info;
    TSourceFacts source = Source640();
    source.FormatName = QStringLiteral("rm");
    AttachSource(info, source);
    ffe::TInputOptions in = BuildInputOptions(info, source);
    EXPECT_EQ(in.FileName, "/media/film.rmvb");
    EXPECT_EQ(in.FileFormat, "rm");
    EXPECT_EQ(in.StartTime, ffe::NoValue);
    EXPECT_EQ(in.ProgramId, -1);

    // One clip is tested off and then on, so the change from NoValue to 5 s can come from Enabled
    // alone.
    info.Clip = std::make_unique<TDurationEft>();
    info.Clip->StartTime = 5000000;
    EXPECT_EQ(BuildInputOptions(info, source).StartTime, ffe::NoValue); // not applied
    info.Clip->Enabled = true;
    EXPECT_EQ(BuildInputOptions(info, source).StartTime, 5000000);
}

TEST(OptionBuilder, SourceSizeOfTheFirstVideoStream) {
    // The text holds several traps for a search for WxH: an audio stream comes first, the codec
    // tag 0x30315652 has digits around an x, and a second video stream gives 64x48. The right
    // answer is 320x240.
    const QString line = QStringLiteral(
        "Format Name: rm\r\n  Stream #0:0: Audio: ac3, 44100 Hz, stereo, fltp, 96 kb/s\r\n"
        "  Stream #0:1: Video: rv10 (RV10 / 0x30315652), yuv420p(tv, bt709), 320x240 [SAR 1:1 DAR 4:3], "
        "200 kb/s, 25 fps\r\n  Stream #0:2: Video: rv20, yuv420p, 64x48\r\n");
    struct SizeCase {
        const char* name;
        // A width and height of -1 mean that the inspector gave no size.
        int streams, width, height;
        QString text;
        const char* size;
    } cases[] = {
        {"the inspector's width and height", 1, 640, 480, line, "640x480"},
        {"the codec text when the inspector does not tell", 2, -1, -1, line, "320x240"},
        {"no video stream", 0, 640, 480, line, ""},
        {"a codec text without a size", 1, -1, -1, QStringLiteral("  Stream #0:0: Video: rv40, yuv420p\r\n"), ""},
    };
    // The first row carries both sources of a size and the inspector's 640x480 wins over the
    // text's 320x240. In the third row a stream count of 0 overrules both and gives an empty size.
    for (const auto& c : cases) {
        TSourceFacts s;
        s.VideoStreamCount = c.streams;
        s.FirstVideoWidth = c.width;
        s.FirstVideoHeight = c.height;
        s.InfoText = c.text;
        EXPECT_EQ(SourceSize(s), c.size) << c.name;
    }
}

// The format is what follows "Format Name:" up to CR LF, with the spaces trimmed. Admission needs
// exactly "rm", so "rmvb" is refused although it starts with the same letters.
TEST(OptionBuilder, OnlyRealMediaIsAdmitted) {
    const struct {
        const char* text;
        const char* format;
        bool admitted;
    } cases[] = {
        {"File Name: a.rm\r\nFormat Name: rm\r\nDuration: 1\r\n", "rm", true},
        {"Format Name:  rm \r\n", "rm", true},
        {"Format Name: avi\r\n", "avi", false},
        {"Format Name: rmvb\r\n", "rmvb", false},
        {"Format Name: rm\n", "", false}, // the inspector's lines end in CR LF
        {"", "", false},
    };
    for (const auto& c : cases) {
        // Neither FileName nor FormatName is set, so the format has to be read out of InfoText.
        TSourceFacts s;
        s.InfoText = QString::fromUtf8(c.text);
        EXPECT_EQ(SourceFormat(s), c.format) << c.text;
        EXPECT_EQ(AdmittedSource(s), c.admitted) << c.text;
    }
}

TEST(OptionBuilder, AttachSourceFillsTheItem) {
    TMediaInfo info;
    TSourceFacts s = Source640();
    s.InfoText = QStringLiteral("Format Name: rm\r\n");
    // 3723.456789 s is 3600 + 120 + 3 s, shown as 01:02:03 with the fraction dropped. The value is
    // beyond a signed 32-bit integer, so the duration has to be kept in 64 bits.
    s.Duration = 3723456789;
    AttachSource(info, s);
    EXPECT_EQ(info.FilePath, "/media/film.rmvb");
    EXPECT_EQ(info.FileName, "film.rmvb");
    EXPECT_EQ(info.InfoText, s.InfoText);
    EXPECT_EQ(info.DurationText, "01:02:03");
    EXPECT_EQ(info.SourceSize, "640x480");

    TMediaInfo audioOnly;
    // The width and height of 640x480 are still in the facts. The source size must come out empty
    // because of the stream count.
    s.VideoStreamCount = 0;
    s.Duration = ffe::NoValue;
    AttachSource(audioOnly, s);
    EXPECT_EQ(audioOnly.DurationText, "");
    EXPECT_EQ(audioOnly.SourceSize, "");
}

// The item borrows the profile, its metadata and its video choice as raw pointers, which is why
// the checks compare addresses.
TEST(OptionBuilder, ApplyProfileTakesTheDefaultChoices) {
    auto profile = MakeProfile(QStringLiteral("MP4"), QStringLiteral("mp4"));
    profile->Metadata = std::make_unique<TMetadata>();
    TMediaInfo info;
    ApplyProfile(info, profile.get());
    EXPECT_EQ(info.Profile, profile.get());
    EXPECT_EQ(info.VideoCodec, "libx264");
    EXPECT_EQ(info.Size, "640x480");
    EXPECT_EQ(info.VideoBitrate, "768K");
    EXPECT_EQ(info.AudioCodec, "aac");
    EXPECT_EQ(info.Volume, 100);
    EXPECT_EQ(info.OutputExt, "mp4");
    EXPECT_EQ(info.Metadata, profile->Metadata.get());
    EXPECT_EQ(info.VideoCodc, profile->VideoCodecs[0].get());

    // A default naming no choice keeps the item's values.
    auto odd = MakeProfile(QStringLiteral("X"), QStringLiteral("mkv"));
    odd->DefaultVCodec = QStringLiteral("none");
    odd->DefaultACodec = QStringLiteral("none");
    // Moved away from 100 so that a volume reset by the second profile would show.
    info.Volume = 50;
    ApplyProfile(info, odd.get());
    // Still points into the first profile, so that one must stay alive after the second has been
    // applied. Only what hangs on a found choice is kept: the extension is replaced, and the
    // metadata becomes null because this profile has none.
    EXPECT_EQ(info.VideoCodc, profile->VideoCodecs[0].get());
    EXPECT_EQ(info.Volume, 50);
    EXPECT_EQ(info.OutputExt, "mkv");
    EXPECT_EQ(info.Metadata, nullptr);
}

// Here K counts as 1024 bits, unlike in the output record. (768 + 128) * 60 / 8 / 1024 is 6.5625,
// shown as 6.56MB. With no video rate and 192K of audio it is 192 * 60 / 8 / 1024 = 1.406, shown
// as 1.41MB.
TEST(OptionBuilder, SizeEstimate) {
    auto profile = MakeProfile(QStringLiteral("MP4"), QStringLiteral("mp4"));
    const TSourceFacts source = Source640(); // 60 s
    struct EstimateCase {
        const char* name;
        std::function<void(TMediaInfo&)> adjust;
        // No value means that the text on show is to be left as it is, while an empty string is a
        // result of its own.
        std::optional<QString> text;
    } cases[] = {
        {"768K + 128K for 60 s", nullptr, QStringLiteral("6.56MB")},
        {"default bit rates are the codecs'",
         [](TMediaInfo& i) { i.VideoBitrate = i.AudioBitrate = QStringLiteral("default"); },
         QStringLiteral("6.56MB")},
        {"no video bit rate, an audio one that is no number (192K)",
         [](TMediaInfo& i) { i.VideoBitrate.clear(); i.AudioBitrate = QStringLiteral("x"); },
         QStringLiteral("1.41MB")},
        {"a video bit rate without a number leaves the text", [](TMediaInfo& i) { i.VideoBitrate = QStringLiteral("fast"); },
         std::nullopt},
        {"an applied clip of 10 s",
         [](TMediaInfo& i) {
             // The clip's 10 s replace the source's 60 s: 896 * 10 / 8 / 1024 is 1.09375.
             i.Clip = std::make_unique<TDurationEft>();
             i.Clip->Enabled = true;
             i.Clip->Duration = 10000000;
         },
         QStringLiteral("1.09MB")},
        {"a clip not applied: 0 s",
         [](TMediaInfo& i) {
             // An attached clip that is off counts as 0 s and does not fall back to the source's
             // 60 s, so the text is empty.
             i.Clip = std::make_unique<TDurationEft>();
             i.Clip->Duration = 10000000;
         },
         QString()},
    };
    for (const auto& c : cases) {
        TMediaInfo info;
        ApplyProfile(info, profile.get());
        if (c.adjust)
            c.adjust(info);
        EXPECT_EQ(SizeEstimateText(info, source), c.text) << c.name;
    }
    // The estimate also writes to the item: "default" is replaced by the codec's own rate. Code
    // that reads the bit rate after the call sees 768K.
    TMediaInfo info;
    ApplyProfile(info, profile.get());
    info.VideoBitrate = QStringLiteral("default");
    SizeEstimateText(info, source);
    EXPECT_EQ(info.VideoBitrate, "768K"); // resolved in the item
}

TEST(OptionBuilder, FitRect) {
    // Position 10, 20 and size 62 x 41. At full height 320x240 is 41 * 320 / 240 = 54 wide, and
    // half of the spare 8 moves x to 14. At full width 640x100 is 62 * 100 / 640 = 9 high, and
    // half of the spare 32 moves y to 36. A zero width or height gives an empty rectangle instead
    // of a division by zero.
    const QRect dest(10, 20, 62, 41);
    const struct {
        int w, h;
        QRect fitted;
    } cases[] = {
        {320, 240, QRect(14, 20, 54, 41)},  // narrower: full height, centred across
        {640, 100, QRect(10, 36, 62, 9)},   // wider: full width, centred down
        {62, 41, dest},                     // the same shape
        {0, 240, QRect()},
        {320, 0, QRect()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitRect(dest, c.w, c.h), c.fitted) << c.w << "x" << c.h;
}

} // namespace
