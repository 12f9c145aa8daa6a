// rmconv-cli run as scripts run it, and its outputs looked at with the
// ffmpeg command's own probe and decoder, which know nothing of the engine.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace clisupport {

inline QString CliProgram() {
    const char* bin = std::getenv("RMCONV_BIN");
    return QString::fromUtf8(bin ? bin : ".") + QStringLiteral("/rmconv-cli");
}

struct CliRun {
    int code = -1; // -1: did not start or did not exit normally
    QByteArray out, err;
    QStringList Lines() const { return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts); }
};

// Started, not waited for; errFile (when given) takes stderr, so that a
// chatty program never blocks on a full pipe while others are waited for.
inline std::unique_ptr<QProcess> Start(const QString& program, const QStringList& args,
                                       const QString& errFile = {},
                                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    if (!errFile.isEmpty())
        p->setStandardErrorFile(errFile);
    p->start(program, args);
    return p;
}

inline CliRun Finish(QProcess& p) {
    CliRun r;
    if (!p.waitForStarted(30000) || !p.waitForFinished(280000))
        return r;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

inline CliRun RunProgram(const QString& program, const QStringList& args,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    auto p = Start(program, args, {}, env);
    return Finish(*p);
}

inline CliRun Cli(const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    return RunProgram(CliProgram(), args, env);
}

struct Stream {
    QString type, codec;
    int width = 0, height = 0, sampleRate = 0;
    QString frameRate; // "25/1"
};

struct Probe {
    bool ok = false;
    QString error;
    std::vector<Stream> streams;
    double duration = 0; // from the first packet's start to the last one's end, seconds

    std::vector<Stream> Of(const QString& type) const {
        std::vector<Stream> s;
        std::copy_if(streams.begin(), streams.end(), std::back_inserter(s),
                     [&](const Stream& x) { return x.type == type; });
        return s;
    }
};

// The packets' times give a duration also for formats whose header has none.
inline Probe ProbeFile(const QString& file) {
    Probe probe;
    const CliRun r = RunProgram(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                              QStringLiteral("stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate:"
                                             "packet=pts_time,duration_time"),
                              QStringLiteral("-of"), QStringLiteral("json"), file});
    if (r.code != 0) {
        probe.error = QString::fromUtf8(r.err);
        return probe;
    }
    const QJsonObject root = QJsonDocument::fromJson(r.out).object();
    for (const auto& v : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject s = v.toObject();
        probe.streams.push_back({s.value(QStringLiteral("codec_type")).toString(),
                                 s.value(QStringLiteral("codec_name")).toString(),
                                 s.value(QStringLiteral("width")).toInt(), s.value(QStringLiteral("height")).toInt(),
                                 s.value(QStringLiteral("sample_rate")).toString().toInt(),
                                 s.value(QStringLiteral("r_frame_rate")).toString()});
    }
    double start = std::numeric_limits<double>::max(), end = 0;
    for (const auto& v : root.value(QStringLiteral("packets")).toArray()) {
        const QJsonObject p = v.toObject();
        bool ok = false;
        const double pts = p.value(QStringLiteral("pts_time")).toString().toDouble(&ok);
        if (!ok)
            continue;
        start = std::min(start, pts);
        end = std::max(end, pts + p.value(QStringLiteral("duration_time")).toString().toDouble());
    }
    probe.duration = end > start ? end - start : 0;
    probe.ok = true;
    return probe;
}

// Decodes every stream; the decoders' complaints, empty when there are none.
// The pictures keep the file's own time stamps: rounded into the stream's
// rate, millisecond stamps of 30 pictures a second can meet, and the null
// output would complain of the rounding, not of the file.
inline QString DecodeErrors(const QString& file) {
    const CliRun r = RunProgram(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                                        QStringLiteral("error"), QStringLiteral("-i"), file,
                                                        QStringLiteral("-enc_time_base"), QStringLiteral("-1"),
                                                        QStringLiteral("-f"), QStringLiteral("null"),
                                                        QStringLiteral("-")});
    if (r.code != 0 && r.err.isEmpty())
        return QStringLiteral("ffmpeg exited with %1").arg(r.code);
    return QString::fromUtf8(r.err).trimmed();
}

} // namespace clisupport
