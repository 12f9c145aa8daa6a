// Every profile of the shipped catalog converts: rmconv-cli --profile on a
// short RealMedia file with audio, and for the video profiles also on one
// without and on the start of every real sample that holds pictures; each
// output decodes cleanly, carries the profile's codecs, lasts as long as its
// source, and the disc targets keep their standard's picture size and rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "CliSupport.h"
#include "TestSupport.h"
#include "UnitPfDataAdapter.h"

namespace {

using namespace clisupport;

// What the ffmpeg command names the streams an encoder writes.
QString CodecNameOf(const QString& encoder) {
    const AVCodec* c = ffe::lavc.avcodec_find_encoder_by_name(encoder.toUtf8().constData());
    return c ? QString::fromUtf8(ffe::lavc.avcodec_get_name(c->id)) : QStringLiteral("no encoder ") + encoder;
}

template <class C>
const C* DefaultChoice(const std::vector<std::unique_ptr<C>>& choices, const QString& name) {
    for (const auto& c : choices)
        if (c->Name == name)
            return c.get();
    return nullptr;
}

struct Disc {
    int width, height;
    QString frameRate;
    int sampleRate;
};

// The PAL forms the disc profiles start with.
const std::map<QString, Disc> DiscStandards = {
    {QStringLiteral("P701"), {352, 288, QStringLiteral("25/1"), 44100}}, // VCD
    {QStringLiteral("P702"), {480, 576, QStringLiteral("25/1"), 44100}}, // SVCD
    {QStringLiteral("P703"), {720, 576, QStringLiteral("25/1"), 48000}}, // DVD
};

struct Source {
    QString file;
    // An audio stream that carries nothing (a real file declares one) may
    // or may not be written.
    enum { NoAudio, Audio, EmptyAudio } audio;
    double duration;
};

struct Job {
    const TProfile* profile;
    std::vector<Source> sources;
    QString folder;
    QStringList options; // before the files
    std::unique_ptr<QProcess> process;
};

// Decoded pictures and sound frames of a file's fullest video and audio streams.
std::pair<int, int> DecodedFrames(const QString& file) {
    const CliRun r = RunProgram(QStringLiteral("ffprobe"),
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                 QStringLiteral("-show_entries"), QStringLiteral("stream=codec_type,nb_read_frames"),
                                 QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    int video = 0, audio = 0;
    for (const QString& line : r.Lines()) {
        const QStringList f = line.split(u',');
        if (f.size() < 2)
            continue;
        int& most = f[0] == QStringLiteral("video") ? video : audio;
        if (f[0] == QStringLiteral("video") || f[0] == QStringLiteral("audio"))
            most = std::max(most, f[1].toInt());
    }
    return {video, audio};
}

// The real samples that hold pictures, both those kept with the tests and
// the extra set: their rates (786435/65536 and the like) and gaps are what
// the generated fixtures do not have. Each converts a short clip from its
// start, which is enough for every encoder to open on its rate.
constexpr double RealClip = 0.5;
std::vector<Source> RealSourcesWithVideo() {
    std::vector<Source> sources;
    for (const std::string& file : testsupport::RealSamples()) {
        const QString name = QString::fromStdString(file);
        const auto [pictures, sounds] = DecodedFrames(name);
        if (pictures == 0)
            continue;
        const Probe p = ProbeFile(name);
        const bool declared = !p.Of(QStringLiteral("audio")).empty();
        sources.push_back({name, sounds > 0 ? Source::Audio : declared ? Source::EmptyAudio : Source::NoAudio,
                           std::min(p.duration, RealClip)});
    }
    return sources;
}

void CheckOutput(const TProfile& p, const Source& source, const QString& output) {
    SCOPED_TRACE((p.UniqueId + QStringLiteral(" from ") + QFileInfo(source.file).fileName()).toStdString());
    EXPECT_TRUE(QFileInfo(output).fileName().startsWith(QFileInfo(source.file).completeBaseName() +
                                                        QStringLiteral("_(new)_")))
        << output.toStdString();
    EXPECT_TRUE(output.endsWith(u'.' + p.ExtName)) << output.toStdString();
    const Probe probe = ProbeFile(output);
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    EXPECT_EQ(DecodeErrors(output), QString());
    EXPECT_NEAR(probe.duration, source.duration, 0.5);

    const auto video = probe.Of(QStringLiteral("video"));
    const auto audio = probe.Of(QStringLiteral("audio"));
    if (const TVideoCodc* v = DefaultChoice(p.VideoCodecs, p.DefaultVCodec)) {
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(video[0].codec, CodecNameOf(v->Codec));
    } else {
        EXPECT_EQ(video.size(), 0u) << "an audio profile writes no video";
    }
    const TAudioCodc* a = DefaultChoice(p.AudioCodecs, p.DefaultACodec);
    ASSERT_TRUE(a);
    if (source.audio == Source::Audio || (source.audio == Source::EmptyAudio && !audio.empty())) {
        ASSERT_EQ(audio.size(), 1u);
        EXPECT_EQ(audio[0].codec, CodecNameOf(a->Codec));
    } else {
        EXPECT_EQ(audio.size(), 0u);
    }

    const auto disc = DiscStandards.find(p.UniqueId);
    if (disc != DiscStandards.end()) {
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(video[0].width, disc->second.width);
        EXPECT_EQ(video[0].height, disc->second.height);
        EXPECT_EQ(video[0].frameRate, disc->second.frameRate);
        if (!audio.empty()) {
            EXPECT_EQ(audio[0].sampleRate, disc->second.sampleRate);
        }
    }
}

TEST(Catalog, EveryShippedProfileConverts) {
    int argc = 1;
    char name[] = "catalog_convert_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    testsupport::LoadEngine();
    const TPfDataAdapter adapter;
    ASSERT_TRUE(adapter.Loaded) << adapter.LoadError.toStdString();
    const TGeneral& general = adapter.Service->General();

    Source withAudio{QString::fromStdString(testsupport::Fixture("rv20_ac3.rm")), Source::Audio, 0};
    Source videoOnly{QString::fromStdString(testsupport::Fixture("rv20_video_only.rm")), Source::NoAudio, 0};
    for (Source* s : {&withAudio, &videoOnly}) {
        const Probe p = ProbeFile(s->file);
        ASSERT_TRUE(p.ok) << p.error.toStdString();
        s->duration = p.duration;
    }

    const std::vector<Source> real = RealSourcesWithVideo();
    ASSERT_GE(real.size(), 2u) << "the real samples kept with the tests hold video";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<Job> jobs;
    for (int c = 0; c < general.Categories.Count(); ++c)
        for (const auto& p : general.Categories.Category(c).Profiles) {
            Job job{p.get(), {withAudio}, dir.filePath(p->UniqueId), {}, nullptr};
            if (!p->VideoCodecs.empty()) {
                job.sources.push_back(videoOnly);
                // One file at a time: Xvid encoders running side by side in
                // one process can damage each other's pictures.
                jobs.push_back(Job{p.get(), real, dir.filePath(p->UniqueId + QStringLiteral("-real")),
                                   {QStringLiteral("--clip"), QStringLiteral("0"), QString::number(RealClip),
                                    QStringLiteral("-j"), QStringLiteral("1")},
                                   nullptr});
            }
            jobs.push_back(std::move(job));
        }
    ASSERT_GE(jobs.size(), 36u);

    // A few profiles at a time: each conversion is short, and the machine is shared.
    constexpr std::size_t AtOnce = 4;
    std::deque<Job*> running;
    auto finishOne = [&] {
        Job& job = *running.front();
        running.pop_front();
        const CliRun r = Finish(*job.process);
        QFile log(job.folder + QStringLiteral(".log"));
        log.open(QIODevice::ReadOnly);
        const std::string errors = log.readAll().toStdString();
        SCOPED_TRACE(job.profile->UniqueId.toStdString());
        ASSERT_EQ(r.code, 0) << errors;
        const QStringList outputs = r.Lines();
        ASSERT_EQ(outputs.size(), static_cast<qsizetype>(job.sources.size())) << errors;
        for (std::size_t k = 0; k < job.sources.size(); ++k)
            CheckOutput(*job.profile, job.sources[k], outputs[static_cast<qsizetype>(k)]);
    };
    for (Job& job : jobs) {
        if (running.size() == AtOnce)
            finishOne();
        QStringList args{QStringLiteral("--profile"), job.profile->UniqueId, QStringLiteral("-o"), job.folder};
        args << job.options;
        for (const Source& s : job.sources)
            args << s.file;
        job.process = Start(CliProgram(), args, job.folder + QStringLiteral(".log"));
        running.push_back(&job);
    }
    while (!running.empty())
        finishOne();
}

} // namespace
