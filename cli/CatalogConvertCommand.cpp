// Catalog profiles from the command line:
//   rmconv-cli --profile ID [-o DIR] [--size WxH] [--vbitrate TEXT] [--abitrate TEXT]
//              [--volume PCT] [--clip START DURATION] [--crop TOP BOTTOM LEFT RIGHT]
//              [--watermark TEXT LEFT TOP] [-j N] FILE...
// Each file becomes a conversion item the way a row of the window makes one
// (inspector, source, profile, then the values the panels and the effects
// editor would set), the option builder makes its records, and the batch
// runner converts them. Each finished output's name goes to stdout.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "BatchCommand.h"
#include "Commands.h"
#include "FailureWords.h"
#include "FolderInputs.h"
#include "ShownText.h"
#include "TaskArguments.h"
#include "UnitOptionBuilder.h"
#include "UnitPfDataAdapter.h"
#include "UnitTools.h"
#include "UnitTools.h"
#include "WaterMarkDrawing.h"
#include "inspector/FFDecode.h"
#include "support/FFLoad.h"

namespace cli {

namespace {

// What the panels and the effects editor would set on every item.
struct Overrides {
    // Empty when -o was not given; Convert then puts in the default folder, so MakeTask sees a
    // real path.
    QString outputFolder;
    // Unset means the profile's own value stays. The word "default" is a value that was set, and
    // it replaces the profile's bit rate.
    std::optional<QString> size, videoBitrate, audioBitrate;
    std::optional<int> volume;
    std::optional<TDurationEft> clip;
    std::optional<TCropEft> crop;
    std::optional<TWarterMarkEft> waterMark;
};

// ParseRequest fills it from the words alone. Convert completes it with the default folder and the
// watermark hook, which is why it takes the request by non-const reference.
struct Request {
    QString profileId;
    Overrides overrides;
    BatchSettings settings;
    std::vector<std::string> files; // as the file system's bytes
};

// For option values only. Bytes that do not decode in the local encoding are lost here, so file
// names stay std::string and are not passed through it.
QString Text(const std::string& s) {
    return QString::fromLocal8Bit(s.c_str());
}

// Does not return, so callers go on as if the value were good. RunProfile catches the error,
// prints it and exits with 2.
[[noreturn]] void Refuse(const QString& text) {
    throw UsageError(text.toStdString());
}

double Percent(const QString& option, const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0 || v > 100)
        Refuse(QStringLiteral("%1 needs percentages from 0 to 100, not '%2'").arg(option, text));
    return v;
}

// Seconds ("90", "1.5") or [HH:]MM:SS[.fff], in microseconds.
std::optional<int64_t> TimeValue(const QString& text) {
    // "1:30" puts 1 in the minutes group and 30 in the seconds, giving 90 s; "1:02:03.5" gives
    // 3723.5 s. Minutes and seconds may pass 59, so "90:00" is 5400 s. No sign is accepted, so a
    // result is not negative.
    static const QRegularExpression Form(QStringLiteral(R"(^(?:(?:(\d+):)?(\d+):)?(\d+(?:\.\d*)?)$)"));
    const auto m = Form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // A group that took no part in the match is an empty string and counts as 0, so "90" needs no
    // case of its own.
    const double seconds = m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble();
    if (seconds > 1e9)
        return std::nullopt;
    // Rounded, not cut, since a decimal fraction may be stored just below its value and would lose
    // a microsecond. The limit of 1e9 seconds above keeps the product at 1e15 or less, well inside
    // int64_t.
    return static_cast<int64_t>(std::llround(seconds * 1e6));
}

// Takes 1K to 999999K with a capital K and no leading zero; "768k" is refused. The text is handed
// on unchanged, and "default" gets its number later, in MakeTask.
QString BitrateValue(const QString& option, const QString& text) {
    static const QRegularExpression Form(QStringLiteral(R"(^[1-9]\d{0,5}K$)"));
    if (text != QLatin1String("default") && !Form.match(text).hasMatch())
        Refuse(QStringLiteral("%1 needs a bit rate such as 768K, or default, not '%2'").arg(option, text));
    return text;
}

// One pass from left to right, in which options and files may be mixed. When an option is
// repeated, the last one wins. Whatever can be judged without the catalog or the files is refused
// here, before anything is opened.
Request ParseRequest(const std::vector<std::string>& args) {
    Request r;
    std::size_t i = 0;
    // Moves i onto the word it takes, so the loop's own ++i goes on behind it. The word is taken
    // whatever it looks like: "--volume -5" reads -5 as the value, and the range check refuses it.
    auto value = [&](const char* option) -> QString {
        if (i + 1 >= args.size())
            Refuse(QStringLiteral("%1 needs a value").arg(QLatin1String(option)));
        return Text(args[++i]);
    };
    bool filesOnly = false;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--" each word is a file, even one that begins with a dash. A lone "-" before that
        // is no file: it falls through to the unknown option.
        if (filesOnly || a.empty() || a[0] != '-') {
            r.files.push_back(a);
        } else if (a == "--") {
            filesOnly = true;
        } else if (a == "--profile") {
            r.profileId = value("--profile");
        } else if (a == "-o") {
            r.overrides.outputFolder = value("-o");
        } else if (a == "--size") {
            const QString s = value("--size");
            static const QRegularExpression Form(QStringLiteral(R"(^([1-9]\d{0,4})x([1-9]\d{0,4})$)"));
            // Each side has one to five digits without a leading zero, so 640x480 passes while
            // 0x480 and 640X480 do not.
            if (!Form.match(s).hasMatch())
                Refuse(QStringLiteral("--size needs WIDTHxHEIGHT, both above 0, not '%1'").arg(s));
            r.overrides.size = s;
        } else if (a == "--vbitrate") {
            r.overrides.videoBitrate = BitrateValue(QStringLiteral("--vbitrate"), value("--vbitrate"));
        } else if (a == "--abitrate") {
            r.overrides.audioBitrate = BitrateValue(QStringLiteral("--abitrate"), value("--abitrate"));
        } else if (a == "--volume") {
            const QString v = value("--volume");
            bool ok = false;
            // "50%" and "50" both give 50. A lone "%" leaves an empty text, for which toInt
            // reports failure.
            const int pct = (v.endsWith(u'%') ? v.chopped(1) : v).toInt(&ok);
            if (!ok || pct < 0 || pct > 1000)
                Refuse(QStringLiteral("--volume needs a percentage from 0 to 1000, not '%1'").arg(v));
            r.overrides.volume = pct;
        } else if (a == "--clip") {
            // Declarators are initialised from left to right, so start gets the first word and
            // length the second. As two arguments of one call, their order would not be fixed.
            const QString start = value("--clip"), length = value("--clip");
            const auto s = TimeValue(start), d = TimeValue(length);
            if (!s)
                Refuse(QStringLiteral("--clip needs a start in seconds or HH:MM:SS, not '%1'").arg(start));
            // The test is on the rounded microseconds, so a duration such as 0.0000001 becomes 0
            // and is refused as well.
            if (!d || *d <= 0)
                Refuse(QStringLiteral("--clip needs a duration above 0, not '%1'").arg(length));
            TDurationEft clip;
            clip.Enabled = true;
            clip.StartTime = *s;
            clip.Duration = *d;
            r.overrides.clip = clip;
        } else if (a == "--crop") {
            TCropEft crop;
            crop.Enabled = true;
            // The order of these four statements is the order of the words on the command line:
            // top, bottom, left, right.
            crop.Top = Percent(QStringLiteral("--crop"), value("--crop"));
            crop.Bottom = Percent(QStringLiteral("--crop"), value("--crop"));
            crop.Left = Percent(QStringLiteral("--crop"), value("--crop"));
            crop.Right = Percent(QStringLiteral("--crop"), value("--crop"));
            // Each side alone may be up to 100, so opposite sides are added up: 50 50 0 0 makes
            // 100 and is refused, 60 39.5 0 0 makes 99.5 and passes.
            if (crop.Top + crop.Bottom >= 100 || crop.Left + crop.Right >= 100)
                Refuse(QStringLiteral("--crop %1 %2 %3 %4 leaves nothing of the picture")
                           .arg(crop.Top).arg(crop.Bottom).arg(crop.Left).arg(crop.Right));
            r.overrides.crop = crop;
        } else if (a == "--watermark") {
            TWarterMarkEft mark;
            mark.Enabled = true;
            mark.Text = value("--watermark");
            mark.Left = Percent(QStringLiteral("--watermark"), value("--watermark"));
            mark.Top = Percent(QStringLiteral("--watermark"), value("--watermark"));
            // A text of blanks only is refused, but an accepted text keeps its blanks at the ends.
            if (mark.Text.trimmed().isEmpty())
                Refuse(QStringLiteral("--watermark needs a text"));
            r.overrides.waterMark = mark;
        } else if (a == "-j") {
            bool ok = false;
            const QString n = value("-j");
            r.settings.jobs = n.toInt(&ok);
            if (!ok || r.settings.jobs <= 0)
                Refuse(QStringLiteral("-j needs a positive number, not '%1'").arg(n));
        } else {
            Refuse(QStringLiteral("unknown option '%1'").arg(Text(a)));
        }
    }
    // Also met when the id is given as an empty word, which value() accepts.
    if (r.profileId.isEmpty())
        Refuse(QStringLiteral("--profile needs a profile id (see --profiles)"));
    if (r.files.empty())
        Refuse(QStringLiteral("no file given"));
    return r;
}

// Ignores case and returns the first match in catalog order, or null. The profile stays owned by
// its category, so the caller must not delete it and must keep the catalog alive while using it.
TProfile* FindProfile(const TGeneral& general, const QString& id) {
    for (int c = 0; c < general.Categories.Count(); ++c)
        for (const auto& p : general.Categories.Category(c).Profiles)
            if (p->UniqueId.compare(id, Qt::CaseInsensitive) == 0)
                return p.get();
    return nullptr;
}

// A folder stands for the RealMedia files below it.
std::vector<std::string> ExpandFiles(const std::vector<std::string>& names) {
    // Keeps the order of the command line, with a folder's files in the folder's place. A name
    // that cannot be examined counts as a file, so MakeTask reports it. A file named twice is
    // listed twice.
    std::vector<std::string> files;
    for (const std::string& name : names) {
        std::error_code error;
        if (std::filesystem::is_directory(name, error))
            for (auto& file : FindRealMediaFiles(name))
                files.push_back(std::move(file));
        else
            files.push_back(name);
    }
    return files;
}

// Needs an inspector whose OpenFile has succeeded. The path is kept as bytes, while FileName is
// the text made from it for showing.
TSourceFacts ReadSourceFacts(ffe::TFFDecoder& inspector) {
    TSourceFacts s;
    s.Path = inspector.GetFileName();
    s.FileName = TPFTools::DisplayName(QByteArray::fromStdString(s.Path));
    s.FormatName = QString::fromStdString(inspector.FormatName());
    s.InfoText = QString::fromStdString(inspector.GetFileInfoText());
    ffe::TFileStreamInfo info;
    inspector.GetFileStreamInfo(info);
    s.Duration = info.Duration;
    s.VideoStreamCount = inspector.VideoStreamCount;
    s.FirstVideoWidth = inspector.FirstVideoWidth;
    s.FirstVideoHeight = inspector.FirstVideoHeight;
    return s;
}

// Runs after ApplyProfile so that the command line wins over the profile. Values for a codec the
// item lacks are skipped without a message. The effects are copied because each item owns its own.
void ApplyOverrides(TMediaInfo& info, const Overrides& o) {
    if (o.size && info.VideoCodc)
        info.Size = *o.size;
    if (o.videoBitrate && info.VideoCodc)
        info.VideoBitrate = *o.videoBitrate;
    if (o.audioBitrate && info.AudioCodc)
        info.AudioBitrate = *o.audioBitrate;
    if (o.volume && info.AudioCodc)
        info.Volume = *o.volume;
    if (o.clip)
        info.Clip = std::make_unique<TDurationEft>(*o.clip);
    if (o.crop)
        info.Crop = std::make_unique<TCropEft>(*o.crop);
    if (o.waterMark)
        info.WaterMark = std::make_unique<TWarterMarkEft>(*o.waterMark);
}

// One file as an item, then as the encoder's records; the reason in
// task.failure when it cannot be converted.
PreparedTask MakeTask(const std::string& file, TProfile* profile, const Overrides& overrides,
                      const std::set<std::string>& taken) {
    // An early return leaves outputs empty and failure set. Convert keeps such a task in the list,
    // so one bad file does not end the batch.
    PreparedTask task;
    task.input = file;
    std::error_code unknown;
    // Links are followed, so a link to a regular file passes. A missing file is not refused here:
    // it goes on to OpenFile, which supplies the reason.
    const auto status = std::filesystem::status(file, unknown);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) { // a pipe or a device would be read for ever
        task.failure = "not a regular file";
        return task;
    }
    ffe::TFFDecoder inspector;
    if (!inspector.OpenFile(task.input)) {
        task.failure = inspector.LastError().empty() ? "cannot open the file"
                                                     : FailureInWords(task.input, inspector.LastError());
        return task;
    }
    const TSourceFacts source = ReadSourceFacts(inspector);
    if (!AdmittedSource(source)) {
        task.failure = "not a RealMedia file (format '" + SourceFormat(source).toStdString() + "')";
        return task;
    }
    TMediaInfo info;
    AttachSource(info, source);
    ApplyProfile(info, profile);
    ApplyOverrides(info, overrides);
    // The test is skipped when the duration is 0 or less. For a file of 60 s a start at 60 is
    // refused and one at 59 passes, even if the clip's duration runs past the end.
    if (info.Clip && source.Duration > 0 && info.Clip->StartTime >= source.Duration) {
        task.failure = QStringLiteral("the clip starts at %1, after the end of the file (%2)")
                           .arg(TPFTools::FormatDuration(info.Clip->StartTime),
                                TPFTools::FormatDuration(source.Duration))
                           .toStdString();
        return task;
    }
    SizeEstimateText(info, source); // as the panels' refresh: resolves "default"
    ffe::TOutputOptions out;
    QString error;
    // The files of this batch do not exist yet: a name another item drew
    // is drawn again as an existing file's would be.
    bool built = false;
    // Stops at the first name not in taken, or when building fails. If two draws hit taken names,
    // the third is used; after ten the item is given up.
    for (int draw = 0; draw < 10; ++draw) {
        built = BuildOutputOptions(info, overrides.outputFolder, DefaultRandomLetters(), out, error);
        if (!built || !taken.count(out.FileName))
            break;
    }
    // The loop can also end with its draws used up, so the last name is tested again.
    if (!built || taken.count(out.FileName)) {
        task.failure = built ? "no free output name" : error.toStdString();
        return task;
    }
    task.in = BuildInputOptions(info, source);
    task.in.FileName = task.input; // its bytes, which the text of the item may not hold
    task.outputs.push_back(out);
    return task;
}

// What concerns the whole batch (catalog, profile, folder, libraries) is checked before a file is
// opened. An unknown profile gives 2, as a wrong command line does; the other early ends give 1.
int Convert(Request& request) {
    const TPfDataAdapter adapter;
    if (!adapter.Loaded) {
        std::fprintf(stderr, "rmconv-cli: cannot read the profile catalog in %sProfile/: %s\n",
                     adapter.AppFolder.toUtf8().constData(), adapter.LoadError.toUtf8().constData());
        return 1;
    }
    TProfile* profile = FindProfile(adapter.Service->General(), request.profileId);
    if (!profile) {
        std::fprintf(stderr, "rmconv-cli: no profile '%s' in the catalog (see --profiles)\n",
                     request.profileId.toUtf8().constData());
        return 2;
    }
    Overrides& o = request.overrides;
    if (o.outputFolder.isEmpty())
        o.outputFolder = TPfDataAdapter::DefaultOutputFolder();
    // mkpath succeeds for a folder that already exists; isDir then makes sure that the name is
    // really a folder.
    if (!QDir().mkpath(o.outputFolder) || !QFileInfo(o.outputFolder).isDir()) {
        std::fprintf(stderr, "rmconv-cli: cannot create the output folder '%s'\n", o.outputFolder.toUtf8().constData());
        return 1;
    }
    // The libraries must be loaded before MakeTask creates the first inspector.
    auto& loader = ffe::TFFLoader::Instance();
    if (!loader.LoadLibrarySet(ffe::EngineLibraries)) {
        std::fprintf(stderr, "rmconv-cli: %s\n", loader.GetLastLoadError().c_str());
        return 1;
    }

    std::vector<PreparedTask> tasks;
    std::set<std::string> taken;
    for (const std::string& file : ExpandFiles(request.files)) {
        tasks.push_back(MakeTask(file, profile, o, taken));
        // A name is reserved as soon as its task is made, so that the next MakeTask call avoids
        // it. A failed task has no outputs and reserves nothing.
        for (const auto& out : tasks.back().outputs)
            taken.insert(out.FileName);
        if (!tasks.back().failure.empty())
            std::fprintf(stderr, "rmconv-cli: %s: %s\n", ShownText(tasks.back().input).c_str(),
                         ShownText(tasks.back().failure).c_str());
    }
    // Reached when the names given were all folders without RealMedia files; a file that failed
    // still counts as a task.
    if (tasks.empty()) {
        std::fprintf(stderr, "rmconv-cli: no RealMedia file found\n");
        return 1;
    }

    // Declared outside the if because the hook holds it by reference: it must live until
    // RunPreparedTasks has returned.
    std::unique_ptr<WaterMarkDrawing> drawing;
    if (o.waterMark) {
        try {
            drawing = std::make_unique<WaterMarkDrawing>(*o.waterMark);
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "rmconv-cli: %s\n", e.what());
            return 1;
        }
        request.settings.outputHook = [&drawing](std::size_t, ffe::THookInfo& hook) { drawing->Draw(hook); };
    }

    std::vector<TaskOutcome> outcomes;
    const int code = RunPreparedTasks(tasks, request.settings, outcomes);
    // outcomes[k] belongs to tasks[k]. A finished state is tested before front() is called, since
    // a task that failed in MakeTask has no output. Names go out as their bytes, not through
    // ShownText, so that a script can use them.
    for (std::size_t k = 0; k < tasks.size() && k < outcomes.size(); ++k)
        if (outcomes[k].state == TaskState::Finished || outcomes[k].state == TaskState::FinishedWithWarnings)
            std::printf("%s\n", tasks[k].outputs.front().FileName.c_str());
    std::fflush(stdout);
    return code;
}

} // namespace

// The last argument of setenv is 0, so a level the user has set in the environment is kept.
int RunProfile(const std::vector<std::string>& args) {
    // The AV1 encoder's library prints its banner and settings on stderr,
    // across the progress lines, unless its own level says otherwise.
    setenv("SVT_LOG", "2", 0);
    try {
        // args begins after the command's flag. Putting the flag back lets ParseRequest read the
        // id like any other option's value.
        std::vector<std::string> all{"--profile"};
        all.insert(all.end(), args.begin(), args.end());
        Request request = ParseRequest(all);
        return Convert(request);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "rmconv-cli: %s\n", e.what());
        return 2;
    }
}

} // namespace cli
