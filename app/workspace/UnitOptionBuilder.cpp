/*
 * Carries a conversion item from probed source facts to the engine's input and output options.
 * AttachSource and ApplyProfile fill the item; SizeEstimateText and the two Build functions then
 * read it along with the same source facts. Output options are laid down in layers, general values
 * first and then the exceptions of codec, profile and container, so later steps deliberately
 * overwrite earlier ones. Failures are returned as false with an error text, or as an empty
 * optional.
 */
#include "UnitOptionBuilder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "UnitTools.h"

namespace {

// A catalog value meaning that the profile sets nothing: the size then comes from the source,
// while aspect and frame rate keep their initial option values.
const QString IgnoreMe = QStringLiteral("ignore_me");
const QString DefaultRate = QStringLiteral("default");

// How often a name is drawn before the item is given up: 52^4 names, so a
// tenth miss in a row means the folder is crowded beyond use.
constexpr int NameDraws = 10;

std::string Utf8(const QString& text) {
    return text.toStdString();
}

// The number of a bit rate text: what stands before its first "K"; a text
// without "K" has none.
QString BitrateNumber(const QString& text) {
    // "1200K" gives "1200"; a plain "1200" or a lower-case "128k" gives an empty text, which ToInt
    // rejects, so the caller's fallback applies.
    const qsizetype k = text.indexOf(u'K');
    return k < 0 ? QString() : text.left(k);
}

std::optional<int> ToInt(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QString NotAnInteger(const QString& text) {
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

// A bit rate of the item, with "default" meaning its codec's current one.
QString ResolvedBitrate(const QString& value, const QString* codecBitrate) {
    // Without a codec "default" is passed on as it is; having no "K", it ends in the caller's
    // fallback rate.
    return value == DefaultRate && codecBitrate ? *codecBitrate : value;
}

// "WxH" split at the letter x, both sides integers.
bool SplitSize(const QString& size, int& width, int& height, QString& error) {
    // "640x480" gives 640 and 480. A text without x, such as "640", fails on its empty height.
    // Width and height are written only when both sides parse.
    const qsizetype x = size.indexOf(u'x');
    const QString w = x < 0 ? size : size.left(x);
    const QString h = x < 0 ? QString() : size.mid(x + 1);
    const auto wi = ToInt(w), hi = ToInt(h);
    if (!wi) {
        error = NotAnInteger(w);
        return false;
    }
    if (!hi) {
        error = NotAnInteger(h);
        return false;
    }
    width = *wi;
    height = *hi;
    return true;
}

// An even number of pixels: (trunc(dimension x percent / 100) div 2) x 2.
int CropMargin(int dimension, double percent) {
    // For 480 pixels and 12.9 percent: 61.92 is cut to 61, and the integer division makes it 60.
    const auto cut = static_cast<long long>(std::trunc(dimension * percent / 100.0));
    return static_cast<int>(cut / 2 * 2);
}

// The size of the first video stream out of its codec description in the
// information text: the first comma-separated field, brackets left aside,
// that starts with WxH.
QString SizeFromInfoText(const QString& infoText) {
    const qsizetype at = infoText.indexOf(QStringLiteral(": Video: "));
    if (at < 0)
        return {};
    // 9 is the length of ": Video: ", so the description starts right behind it.
    const qsizetype start = at + 9;
    qsizetype end = infoText.indexOf(u'\n', start);
    if (end < 0)
        end = infoText.size();
    QString line = infoText.mid(start, end - start);
    // Brackets go before the split because they may hold commas: "h264, yuv420p(tv, bt709),
    // 1280x720 [SAR 1:1]" becomes three fields, and the third yields 1280x720.
    line.remove(QRegularExpression(QStringLiteral(R"(\([^()]*\)|\[[^\[\]]*\])")));
    static const QRegularExpression Size(QStringLiteral(R"(^\s*(\d+x\d+))"));
    for (const QString& field : line.split(u',')) {
        const auto m = Size.match(field);
        if (m.hasMatch())
            return m.captured(1);
    }
    return {};
}

// A path that cannot be examined has a type other than not_found, so it counts as taken and
// another name is drawn.
bool Exists(const std::filesystem::path& path) {
    std::error_code error;
    // A dangling link counts: it would be written through.
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

// The name is made of the source's bytes, so that a name that is no UTF-8
// keeps them.
bool DrawOutputName(const TMediaInfo& info, const QString& folder, const QString& ext,
                    const TRandomLetters& randomLetters, std::string& name, QString& error) {
    // Only the last extension goes: "a.b.rm" gives "a.b", and the output is named like
    // "a.b_(new)_" plus the drawn letters and the new extension.
    std::string base = std::filesystem::path(info.SourcePath()).filename().string();
    if (const std::size_t dot = base.rfind('.'); dot != std::string::npos)
        base.erase(dot);
    const std::filesystem::path dir(QFile::encodeName(QDir::cleanPath(folder)).toStdString());
    for (int i = 0; i < NameDraws; ++i) {
        const std::filesystem::path path =
            dir / (base + "_(new)_" + (randomLetters() + ext).toUtf8().toStdString());
        if (!Exists(path)) {
            name = path.string();
            return true;
        }
    }
    error = QStringLiteral("no free output name in '%1' after %2 draws").arg(folder).arg(NameDraws);
    return false;
}

bool ApplyCrop(const TMediaInfo& info, ffe::TOutputOptions& out, QString& error) {
    // The engine cuts the source picture before it scales it.
    const QString base = info.SourceSize.isEmpty() ? QString::fromStdString(out.FrameSize) : info.SourceSize;
    // The margins are percentages of this base picture. When the source size is unknown the output
    // size stands in, so FrameSize must be set before this call. The caller also makes sure that
    // info.Crop is not null.
    int w = 0, h = 0;
    if (!SplitSize(base, w, h, error))
        return false;
    const TCropEft& crop = *info.Crop;
    out.CropTop = CropMargin(h, crop.Top);
    out.CropBottom = CropMargin(h, crop.Bottom);
    out.CropLeft = CropMargin(w, crop.Left);
    out.CropRight = CropMargin(w, crop.Right);
    // Negative margins count as zero here, so they cannot make up for a large cut on the other
    // side. At width 640, 50 and 49.9 percent cut 320 and 318 and leave 2, which just passes; 50
    // and 50 leave nothing and are refused.
    const int leftW = w - std::max(out.CropLeft, 0) - std::max(out.CropRight, 0);
    const int leftH = h - std::max(out.CropTop, 0) - std::max(out.CropBottom, 0);
    if (leftW < 2 || leftH < 2) {
        error = QStringLiteral("the crop leaves %1x%2 of the %3x%4 picture").arg(leftW).arg(leftH).arg(w).arg(h);
        return false;
    }
    return true;
}

} // namespace

// The generator is handed to BuildOutputOptions as an argument, so a caller can pass a fixed one
// and get predictable names.
TRandomLetters DefaultRandomLetters() {
    return [] { return TPFTools::RandomLetters4(); };
}

QString SourceFormat(const TSourceFacts& source) {
    return TPFTools::TextBetween(source.InfoText, QStringLiteral("Format Name:"), QStringLiteral("\r\n")).trimmed();
}

bool AdmittedSource(const TSourceFacts& source) {
    // The comparison is exact and case-sensitive, on the format name in the information text and
    // not on the file's extension.
    return SourceFormat(source) == QLatin1String("rm");
}

QString SourceSize(const TSourceFacts& source) {
    if (source.VideoStreamCount <= 0)
        return {};
    // The stream's own dimensions are preferred; the information text is searched only when one of
    // them is missing.
    if (source.FirstVideoWidth > 0 && source.FirstVideoHeight > 0)
        return QStringLiteral("%1x%2").arg(source.FirstVideoWidth).arg(source.FirstVideoHeight);
    return SizeFromInfoText(source.InfoText);
}

void AttachSource(TMediaInfo& info, const TSourceFacts& source) {
    info.InfoText = source.InfoText;
    info.FilePath = source.FileName;
    // The path's bytes are kept beside its text, because a name that is not valid in the file
    // system's encoding would not survive the trip through QString.
    info.FileBytes = source.Path.empty() ? QFile::encodeName(source.FileName).toStdString() : source.Path;
    info.FileName = QFileInfo(source.FileName).fileName();
    // An unknown duration leaves DurationText as it was.
    if (source.Duration != ffe::NoValue)
        info.DurationText = TPFTools::FormatDuration(source.Duration).left(8);
    if (source.VideoStreamCount <= 0)
        return;
    info.SourceSize = SourceSize(source);
}

void ApplyProfile(TMediaInfo& info, TProfile* profile) {
    if (!profile)
        return;
    info.Profile = profile;
    // The first codec with the default's name wins. When none matches, the item's codec fields
    // keep their earlier values. VideoCodc, like AudioCodc and Metadata below, is a plain pointer
    // into the profile, which must therefore outlive its use by the item.
    for (const auto& v : profile->VideoCodecs) {
        if (v->Name != profile->DefaultVCodec)
            continue;
        info.VideoCodec = v->Codec;
        info.Size = v->Size;
        info.VideoBitrate = v->Bitrate;
        info.Aspect = v->Aspect;
        info.FrameRate = v->FrameRate;
        info.Zoom = v->Zoom;
        info.VideoCodc = v.get();
        break;
    }
    for (const auto& a : profile->AudioCodecs) {
        if (a->Name != profile->DefaultACodec)
            continue;
        info.AudioCodec = a->Codec;
        info.AudioBitrate = a->Bitrate;
        info.SampleRate = a->SampleRate;
        info.Channels = a->Channels;
        // A percentage: BuildOutputOptions turns 100 into the engine's 256.
        info.Volume = 100;
        info.AudioCodc = a.get();
        break;
    }
    info.OutputExt = profile->ExtName;
    info.Metadata = profile->Metadata.get();
}

std::optional<QString> SizeEstimateText(TMediaInfo& info, const TSourceFacts& source) {
    // The resolved rate is written back, so after an estimate the item holds the codec's actual
    // rate and no longer "default". The audio rate below is treated the same way.
    if (info.VideoBitrate == DefaultRate && info.VideoCodc)
        info.VideoBitrate = info.VideoCodc->Bitrate;
    int64_t video = 0;
    if (!info.VideoBitrate.isEmpty()) {
        // A video rate that is present but unreadable gives no estimate at all, while an empty one
        // counts as no video. An unreadable audio rate is taken as 192.
        const auto n = ToInt(BitrateNumber(info.VideoBitrate));
        if (!n)
            return std::nullopt;
        video = *n / 8;
    }
    if (info.AudioBitrate == DefaultRate && info.AudioCodc)
        info.AudioBitrate = info.AudioCodc->Bitrate;
    const int64_t audio = ToInt(BitrateNumber(info.AudioBitrate)).value_or(192) / 8;
    int64_t seconds = 0;
    if (!info.Clip)
        seconds = source.Duration / 1000000;
    else if (info.Clip->Enabled && info.Clip->Duration > 0)
        seconds = info.Clip->Duration / 1000000;
    // Rates are in kilobytes per second by now. 800K video and 128K audio make 100 + 16, so 60
    // seconds give 116 x 60 x 1024 = 7127040 bytes. A negative duration counts as zero.
    return TPFTools::FormatSize((video + audio) * std::max<int64_t>(seconds, 0) * 1024);
}

ffe::TInputOptions BuildInputOptions(const TMediaInfo& info, const TSourceFacts& source) {
    ffe::TInputOptions in;
    TPFTools::InitInputOptions(in);
    in.FileName = source.Path.empty() ? QFile::encodeName(source.FileName).toStdString() : source.Path;
    in.FileFormat = Utf8(source.FormatName);
    // Only the clip's start belongs to the input; its length is set as the output's Duration in
    // BuildOutputOptions.
    if (info.Clip && info.Clip->Enabled)
        in.StartTime = info.Clip->StartTime;
    return in;
}

bool BuildOutputOptions(const TMediaInfo& info, const QString& outputFolder,
                        const TRandomLetters& randomLetters, ffe::TOutputOptions& out,
                        QString& error) {
    // Must come first: the fields not assigned below keep what this call gives them. When the
    // function returns false, out may be partly filled and should not be used.
    TPFTools::InitOutputOptions(out);
    if (!info.Profile) {
        error = QStringLiteral("no profile chosen for '%1'").arg(info.FileName);
        return false;
    }
    // The dot is part of ext from here on: the output name and the container comparisons below
    // rely on it.
    const QString ext = u'.' + info.OutputExt;
    out.FileExt = Utf8(ext);

    // Texts that are not whole numbers, empty ones included, fall back to 2 channels and 22050 Hz.
    out.AudioChannels = ToInt(info.Channels).value_or(2);
    out.AudioSampleRate = ToInt(info.SampleRate).value_or(22050);
    // Volume means something only once an audio codec set it: leaving it
    // at its 0 would silence the container's default audio encoder.
    if (info.AudioCodc)
        out.AudioVolume = info.Volume * 256 / 100;

    out.FrameSize = Utf8(info.Size == IgnoreMe ? info.SourceSize : info.Size);
    if (info.Aspect != IgnoreMe)
        out.AspectRatio = Utf8(info.Aspect);
    if (info.FrameRate != IgnoreMe)
        out.FrameRate = Utf8(info.FrameRate);

    const QString* videoRate = info.VideoCodc ? &info.VideoCodc->Bitrate : nullptr;
    const QString* audioRate = info.AudioCodc ? &info.AudioCodc->Bitrate : nullptr;
    // "1200K" becomes 1200000, and "default" with a codec rate of 800K becomes 800000. With no
    // usable number the rate is 200000 for video and 64000 for audio.
    out.VideoBitrate = ToInt(BitrateNumber(ResolvedBitrate(info.VideoBitrate, videoRate))).value_or(200) * 1000;
    out.AudioBitrate = ToInt(BitrateNumber(ResolvedBitrate(info.AudioBitrate, audioRate))).value_or(64) * 1000;

    out.VideoCodec = Utf8(info.VideoCodec);
    out.AudioCodec = Utf8(info.AudioCodec);
    // The muxers of audio formats would otherwise add a video stream.
    out.VideoDisable = info.Profile->VideoCodecs.empty();

    const QString& name = info.Profile->Name;
    // These exceptions replace values set above, such as the item's frame rate. Only one branch
    // runs, so libx264 takes precedence over the profile's name and the .rm extension.
    if (out.VideoCodec == "libx264") {
        out.VideoPreset = "libx264-default";
        out.FrameRate = "30";
    } else if (name == QLatin1String("DivX")) {
        out.VideoTag = "DIVX";
    } else if (name == QLatin1String("MPEG-2") || name == QLatin1String("MPEG-1")) {
        out.FrameRate = "25";
        out.TargetNorm = 1;
        out.TargetFallbackNorm = 1;
    } else if (ext == QLatin1String(".rm")) {
        out.FrameRate.clear();
        out.AudioCodec.clear();
    }

    // Finds ext inside the joined list. The .vob and .mpg files get no target but still take part
    // in the norm choice below.
    if (QStringLiteral(".vob.vcd.svcd.dvd.mpg").contains(ext)) {
        if (ext == QLatin1String(".vcd"))
            out.Target = 1;
        else if (ext == QLatin1String(".svcd"))
            out.Target = 2;
        else if (ext == QLatin1String(".dvd"))
            out.Target = 3;
        // Coming after the profile names, this has the last word: an MPEG-2 profile set norm 1
        // above, and a codec named NTSC changes it to 2.
        if (info.VideoCodc) {
            if (info.VideoCodc->Name == QLatin1String("NTSC")) {
                out.TargetNorm = 2;
                out.TargetFallbackNorm = 2;
            } else if (info.VideoCodc->Name == QLatin1String("PAL")) {
                out.TargetNorm = 1;
                out.TargetFallbackNorm = 1;
            }
        }
    } else if (QStringLiteral(".flv.swf").contains(ext)) {
        out.VideoCodec.clear(); // the output format's own encoder
    }

    if (info.Clip && info.Clip->Enabled)
        out.Duration = info.Clip->Duration;

    out.AudioHook = false;
    out.VideoInputHook = true;
    out.VideoOutputHook = true; // the watermark is drawn there

    if (!DrawOutputName(info, outputFolder, ext, randomLetters, out.FileName, error))
        return false;

    // Without a crop the options are complete. A refused crop fails the whole build, even though a
    // name was already drawn.
    return !info.Crop || ApplyCrop(info, out, error);
}

// Gives the largest centred rectangle inside dest that keeps the ratio w:h, or a null one when a
// size is not positive.
QRect fitRect(const QRect& dest, int w, int h) {
    if (w <= 0 || h <= 0 || dest.width() <= 0 || dest.height() <= 0)
        return {};
    const double e = static_cast<double>(w) / dest.width();
    const double f = static_cast<double>(h) / dest.height();
    // The larger scale decides which side fills dest. For 1920x1080 in 400x300 the scales are 4.8
    // and 3.6, so the width is filled; the margin (300 - 225) / 2 = 37.5 rounds to 38 and the
    // height becomes 224.
    if (e >= f) {
        const int g = static_cast<int>(std::lround((dest.height() - h / e) / 2));
        return QRect(dest.left(), dest.top() + g, dest.width(), dest.height() - 2 * g);
    }
    // The height is filled here: a 300x300 picture in 400x200 gets side margins of 100 and a width
    // of 200.
    const int g = static_cast<int>(std::lround((dest.width() - w / f) / 2));
    return QRect(dest.left() + g, dest.top(), dest.width() - 2 * g, dest.height());
}
