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

// A link, dangling or not, is there: the policy decides whether it is
// replaced (the link itself, never what it points to).
bool IsExistingFile(const std::string& file) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    return fs::is_symlink(status) || fs::is_regular_file(status);
}

// A link below the output folder that the program did not make would take
// the output out of the folder the user named: its name, or "".
std::string LinkBelow(const std::string& root, const fs::path& folder) {
    const fs::path base = fs::path(root).lexically_normal();
    const fs::path below = folder.lexically_normal().lexically_relative(base);
    if (below.empty() || *below.begin() == "..")
        return {};
    fs::path at = base;
    for (const auto& part : below) {
        if (part == ".")
            continue;
        at /= part;
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(at, error)))
            return at.string();
    }
    return {};
}

bool AskOverwrite(const std::string& file) {
    std::fprintf(stderr, "File '%s' already exists. Overwrite? [y/N] ", file.c_str());
    std::fflush(stderr);
    char answer[256];
    if (!std::fgets(answer, sizeof answer, stdin))
        return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

// Write: nothing is there to replace. Replace: the user let it be replaced.
enum class Verdict { Write, Replace, Skip, Refuse };

Verdict OverwriteVerdict(const std::string& file, const OutputPolicy& policy) {
    if (policy.overwrite == OutputPolicy::Always)
        return Verdict::Replace;
    if (!IsExistingFile(file))
        return Verdict::Write;
    if (policy.overwrite == OutputPolicy::Never)
        return Verdict::Skip;
    if (policy.noStdin || ::isatty(STDIN_FILENO) != 1)
        return Verdict::Refuse;
    return AskOverwrite(file) ? Verdict::Replace : Verdict::Skip;
}

bool Writes(Verdict verdict) {
    return verdict == Verdict::Write || verdict == Verdict::Replace;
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
        for (auto& out : task.outputs) {
            verdict = OverwriteVerdict(out.FileName, policy);
            existing = out.FileName;
            // A file that appears while the output is written is kept
            // unless the user let it be replaced.
            if (verdict == Verdict::Write)
                out.ExtOptions += "n=1\n";
            if (!Writes(verdict))
                break;
        }
        if (verdict == Verdict::Skip)
            task.skipped = "'" + existing + "' already exists and is kept";
        if (verdict == Verdict::Refuse)
            task.failure = "'" + existing + "' already exists (-y overwrites it, -n keeps it and skips the task)";
        for (const auto& out : task.outputs) {
            const fs::path folder = fs::path(out.FileName).parent_path();
            if (!Writes(verdict) || !task.failure.empty() || policy.folder.empty() || folder.empty())
                continue;
            if (const std::string link = LinkBelow(policy.folder, folder); !link.empty()) {
                task.failure = "'" + link + "' in the output folder is a link: nothing is written through it";
                continue;
            }
            std::error_code error;
            if (!fs::create_directories(folder, error) && error)
                task.failure = "cannot make the folder '" + folder.string() + "': " + error.message();
        }
    }
}

} // namespace cli
