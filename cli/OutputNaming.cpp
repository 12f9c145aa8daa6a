#include "OutputNaming.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "TaskArguments.h"
#include "support/FFLoad.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

std::string Canonical(const std::string& file) {
    std::error_code error;
    const fs::path path = fs::weakly_canonical(file, error);
    return error ? fs::path(file).lexically_normal().string() : path.string();
}

bool IsExistingFile(const std::string& file) {
    std::error_code error;
    return fs::is_regular_file(file, error);
}

bool AskOverwrite(const std::string& file) {
    std::fprintf(stderr, "File '%s' already exists. Overwrite? [y/N] ", file.c_str());
    std::fflush(stderr);
    char answer[256];
    if (!std::fgets(answer, sizeof answer, stdin))
        return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

enum class Verdict { Write, Skip, Refuse };

Verdict OverwriteVerdict(const std::string& file, const OutputPolicy& policy) {
    if (!IsExistingFile(file) || policy.overwrite == OutputPolicy::Always)
        return Verdict::Write;
    if (policy.overwrite == OutputPolicy::Never)
        return Verdict::Skip;
    if (policy.noStdin || ::isatty(STDIN_FILENO) != 1)
        return Verdict::Refuse;
    return AskOverwrite(file) ? Verdict::Write : Verdict::Skip;
}

} // namespace

std::string FormatExtension(const std::string& format) {
    if (format.empty())
        return "mp4";
    NeedEngineLibraries();
    const AVOutputFormat* muxer = ffe::lavf.av_guess_format(format.c_str(), nullptr, nullptr);
    if (!muxer || !muxer->extensions || !*muxer->extensions)
        return format; // the engine names an unknown format when it opens the output
    const std::string extensions = muxer->extensions;
    return extensions.substr(0, extensions.find(','));
}

OutputNamer::OutputNamer(const OutputPolicy& policy, const std::vector<std::string>& inputs)
    : policy_(policy) {
    for (const auto& input : inputs)
        taken_.insert(Canonical(input));
}

bool OutputNamer::Free(const std::string& file) const {
    std::error_code error;
    if (taken_.count(Canonical(file)))
        return false;
    // -y overwrites an existing file and -n keeps it (its task skipped):
    // only when it would be asked about does the name move on.
    return policy_.overwrite != OutputPolicy::Ask || !fs::exists(fs::symlink_status(file, error));
}

std::string OutputNamer::Name(const std::string& input, const std::string& root,
                              const std::string& ext) {
    fs::path folder = policy_.folder;
    if (policy_.tree && !root.empty())
        folder /= fs::path(input).parent_path().lexically_relative(root);
    const std::string stem = fs::path(input).stem().string();
    std::string file = (folder / (stem + "." + ext)).lexically_normal().string();
    for (int n = 2; !Free(file); ++n)
        file =
            (folder / (stem + " (" + std::to_string(n) + ")." + ext)).lexically_normal().string();
    taken_.insert(Canonical(file));
    return file;
}

void SettleOutputs(std::vector<PreparedTask>& tasks, const OutputPolicy& policy) {
    for (PreparedTask& task : tasks) {
        Verdict verdict = Verdict::Write;
        std::string existing;
        for (const auto& out : task.outputs) {
            verdict = OverwriteVerdict(out.FileName, policy);
            existing = out.FileName;
            if (verdict != Verdict::Write)
                break;
        }
        if (verdict == Verdict::Skip)
            task.skipped = "'" + existing + "' already exists and is kept";
        if (verdict == Verdict::Refuse)
            task.failure = "'" + existing + "' already exists (-y overwrites it, -n keeps it and skips the task)";
        for (const auto& out : task.outputs) {
            std::error_code error;
            const fs::path folder = fs::path(out.FileName).parent_path();
            if (verdict == Verdict::Write && task.failure.empty() && !policy.folder.empty() && !folder.empty() &&
                !fs::create_directories(folder, error) && error)
                task.failure = "cannot make the folder '" + folder.string() + "': " + error.message();
        }
    }
}

} // namespace cli
