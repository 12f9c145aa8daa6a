/*
 * Turns the words of a batch, one group per task, into plans that hold an input, its options and
 * its outputs. PlanTasks parses every group first and gathers the settings into one shared policy,
 * since these decide how the groups are read. Without an output folder each group becomes one plan
 * with the outputs it names; with one, each input file becomes a plan whose output name is still
 * empty. These names are filled in at the end, once all inputs are known. Options travel as
 * "name=value" lines, with the words as typed kept beside them.
 */
#include "TaskPlans.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "FolderInputs.h"
#include "StandardStreams.h"
#include "TaskArguments.h"
#include "support/FFLoad.h"

namespace cli {

namespace {

// "-" names standard input or output, as the libraries' pipe: does.
std::string StandardStream(const std::string& name, const char* pipe) {
    return name == "-" ? pipe : name;
}

bool IsFolder(const std::string& name) {
    std::error_code error;
    return std::filesystem::is_directory(name, error);
}

// The policy is shared by all groups, so a conflict is found even when -y stands in one task and
// -n in another.
void ApplySetting(const TaskArgument& s, OutputPolicy& policy) {
    auto overwrite = [&](OutputPolicy::Overwrite o) {
        // Giving the same word twice is harmless; only the opposite choice is refused.
        if (policy.overwrite != OutputPolicy::Ask && policy.overwrite != o)
            throw UsageError("option " + s.word + ": -y and -n cannot both be given");
        policy.overwrite = o;
    };
    if (s.name == "-y") {
        overwrite(OutputPolicy::Always);
    } else if (s.name == "-n") {
        overwrite(OutputPolicy::Never);
    } else if (s.name == "-nostdin") {
        policy.noStdin = true;
    } else if (s.name == "-o") {
        if (s.value.empty())
            throw UsageError("option -o needs a folder name");
        // The same folder may be repeated, compared as text: "out" and "out/" count as two.
        if (!policy.folder.empty() && policy.folder != s.value)
            throw UsageError("option -o given twice: '" + policy.folder + "' and '" + s.value +
                             "'");
        policy.folder = s.value;
    } else if (s.name == "--tree") {
        policy.tree = true;
    } // -hide_banner, -stats: no banner is printed anyway, the progress always
}

// An output's codec may be named as the ffmpeg command takes it, by the
// format it writes ("-c:a mp3"): the libraries' encoder of that format.
std::string EncoderName(const std::string& name) {
    NeedEngineLibraries();
    // An exact encoder name wins, so the search by format is only for names that are no encoder.
    if (name == "copy" || ffe::lavc.avcodec_find_encoder_by_name(name.c_str()))
        return name;
    // Goes from the format's name to its id and from there to the encoder the libraries prefer for
    // it.
    const AVCodecDescriptor* format = ffe::lavc.avcodec_descriptor_get_by_name(name.c_str());
    const AVCodec* encoder = format ? ffe::lavc.avcodec_find_encoder(format->id) : nullptr;
    return encoder ? encoder->name : name; // the engine names one it does not know
}

// One option per line of the option text: a value cannot hold a line.
std::string OptionLine(const TaskArgument& step, bool forOutput) {
    // A line break in a value would turn one option into two; the written form "<CRLF>" is refused
    // in the same way.
    if (step.value.find_first_of("\r\n") != std::string::npos ||
        step.value.find("<CRLF>") != std::string::npos)
        throw UsageError("option " + step.word + ": the value must be on one line");
    // Only an output's codec is translated to an encoder; before an input the name is passed on as
    // typed.
    const bool codec = step.name == "vcodec" || step.name == "acodec" || step.name == "scodec";
    return step.name + "=" + (codec && forOutput ? EncoderName(step.value) : step.value);
}

// The option's line, kept with the words it was typed as.
std::string TypedLine(const TaskArgument& step, bool forOutput, TypedWords& typed) {
    std::string line = OptionLine(step, forOutput);
    // The key is the finished line, after any change of the codec's name, so the typed words can
    // be found again from the line the plan carries.
    typed.emplace(line, step.Typed());
    return line;
}

std::vector<std::string> OptionLines(const std::vector<const TaskArgument*>& steps, bool forOutput,
                                     TypedWords& typed) {
    std::vector<std::string> lines;
    for (const TaskArgument* step : steps)
        lines.push_back(TypedLine(*step, forOutput, typed));
    return lines;
}

// The logger's level is the process's, not a file's: a -loglevel anywhere
// in a task's words holds from before its input opens, as the ffmpeg
// command's does.
bool ForTheWholeTask(const TaskArgument& step) {
    return step.name == "loglevel";
}

void RefuseInputOnlyOption(const TaskArgument& step) {
    if (AppliesToInputOnly(step.name))
        throw UsageError("option '" + step.word + "' applies to the input: give it before -i");
}

// [input options] -i INPUT [output options] OUTPUT [[output options] OUTPUT]...
TaskPlan NamedOutputsPlan(const std::vector<TaskArgument>& steps) {
    // A single pass in which the place of an option decides its use: before the input it belongs
    // to the input, after it to the next output named. For "-ss 2 -i a.rm -an b.mp4 c.mp4" the
    // input gets "ss=2", b.mp4 gets "an=" and c.mp4 gets nothing.
    TaskPlan plan;
    std::vector<std::string> pending;
    std::string pendingWord;
    bool seenInput = false;
    for (const auto& step : steps) {
        switch (step.kind) {
        case TaskArgument::Option:
            if (!seenInput || ForTheWholeTask(step)) {
                plan.inputOptions.push_back(TypedLine(step, false, plan.typed));
                break;
            }
            RefuseInputOnlyOption(step);
            // Remembers the first option still waiting for an output, to be named in the message
            // if none follows.
            if (pending.empty())
                pendingWord = step.word;
            pending.push_back(TypedLine(step, true, plan.typed));
            break;
        case TaskArgument::Input:
            // Checked before the second-input test, so an input after an output gets this message
            // even when it is the second.
            if (!plan.outputs.empty())
                throw UsageError("input '" + step.name + "' comes after an output");
            if (seenInput)
                throw UsageError(
                    "a second input '" + step.name +
                    "': one input per task (start another with --next, or use -o DIR)");
            plan.input = StandardStream(step.name, StandardInputName);
            seenInput = true;
            break;
        case TaskArgument::File:
            plan.outputs.push_back({pending, StandardStream(step.name, "pipe:1")});
            // Options hold for one output only; the next one starts from none.
            pending.clear();
            break;
        case TaskArgument::Setting:
            // Settings were already applied to the policy by PlanTasks.
            break;
        }
    }
    // Without -i the first bare word was taken as an output, though it was probably meant as the
    // input, so the message shows both ways to write it.
    if (!seenInput && !plan.outputs.empty())
        throw UsageError("no input file for '" + plan.outputs.front().file + "': give -i " +
                         plan.outputs.front().file + " OUTPUT, or -o DIR " +
                         plan.outputs.front().file);
    if (!seenInput)
        throw UsageError("no input file (-i INPUT)");
    if (plan.outputs.empty())
        throw UsageError("no output file for '" + plan.input + "': give OUTPUT, or -o DIR");
    // Options left here have no output to apply to; they are refused rather than dropped.
    if (!pending.empty())
        throw UsageError("options after the last output file: " + pendingWord +
                         " (an option comes before the output it is for)");
    return plan;
}

// An output still to be named in the output folder.
struct Unnamed {
    // An index and not a pointer, because the vector of plans still grows and may move its
    // elements.
    std::size_t plan;
    std::string root, ext;
};

// -o DIR [[input options] -i INPUT | [input options] INPUT]... [output options]:
// every input a task, its output named in DIR; a folder stands for the
// RealMedia files below it.
void FolderOutputsPlans(const std::vector<TaskArgument>& steps, std::vector<TaskPlan>& plans,
                        std::vector<Unnamed>& unnamed) {
    struct Input {
        std::string name;
        std::vector<std::string> options;
        TypedWords typed;
    };
    std::vector<Input> inputs;
    // Options wait here until an input takes them; those left after the last input belong to the
    // outputs. In "-ss 2 a.rm b.rm -an", a.rm gets "ss=2", b.rm gets nothing, and "an=" goes to
    // both outputs.
    std::vector<const TaskArgument*> pendingSteps, formatSteps;
    for (const auto& step : steps) {
        if (step.kind == TaskArgument::Option && step.name == "f") {
            formatSteps.push_back(&step); // the outputs' format, wherever it stands
        } else if (step.kind == TaskArgument::Option) {
            pendingSteps.push_back(&step);
        } else if (step.kind != TaskArgument::Setting) {
            // An input given with -i and a bare file name are treated alike, since outputs are not
            // named in this form.
            Input& input = inputs.emplace_back();
            input.name = step.name;
            input.options = OptionLines(pendingSteps, false, input.typed);
            pendingSteps.clear();
        }
    }
    if (inputs.empty())
        throw UsageError("no input file (-i INPUT, or INPUT after -o DIR)");
    std::vector<const TaskArgument*> wholeTask;
    // A whole-task option after the last input would otherwise count as an output option. It is
    // moved out here and added to every input, behind that input's own options.
    std::erase_if(pendingSteps, [&wholeTask](const TaskArgument* step) {
        const bool whole = ForTheWholeTask(*step);
        if (whole)
            wholeTask.push_back(step);
        return whole;
    });
    for (auto& input : inputs)
        for (auto& line : OptionLines(wholeTask, false, input.typed))
            input.options.push_back(std::move(line));
    // The -f options rejoin the output options at the end, so they reach every output, and the
    // last one decides the extension.
    pendingSteps.insert(pendingSteps.end(), formatSteps.begin(), formatSteps.end());
    std::string format;
    for (const TaskArgument* step : pendingSteps) {
        // What is left applies to outputs, so an option that only an input can use is refused
        // here.
        RefuseInputOnlyOption(*step);
        if (step->name == "f")
            format = step->value;
    }
    const std::string ext = FormatExtension(format);
    TypedWords outputTyped;
    const std::vector<std::string> outputOptions = OptionLines(pendingSteps, true, outputTyped);
    for (const auto& input : inputs) {
        const bool folder = IsFolder(input.name);
        const std::vector<std::string> files =
            folder ? FindRealMediaFiles(input.name) : std::vector<std::string>{input.name};
        // A folder without a match stops the whole batch instead of being passed over.
        if (files.empty())
            throw UsageError("no RealMedia file in the folder '" + input.name + "'");
        for (const auto& file : files) {
            // Taken before the push below, plans.size() is the index the new plan will have. The
            // root is empty for a file named directly and the folder's name for one found in it.
            unnamed.push_back({plans.size(), folder ? input.name : std::string(), ext});
            TypedWords typed = input.typed;
            typed.insert(outputTyped.begin(), outputTyped.end());
            // The output's file name stays empty until PlanTasks fills it in; every file of a
            // folder gets its own copy of the options.
            plans.push_back({input.options, file, {{outputOptions, {}}}, std::move(typed)});
        }
    }
}

} // namespace

std::vector<TaskPlan> PlanTasks(const std::vector<std::vector<std::string>>& groups,
                                OutputPolicy& policy) {
    // All groups are parsed before any is planned: an -o in the last group also changes how the
    // first one is read.
    std::vector<std::vector<TaskArgument>> parsed;
    for (const auto& words : groups) {
        parsed.push_back(ParseTaskArguments(words));
        for (const auto& step : parsed.back())
            if (step.kind == TaskArgument::Setting)
                ApplySetting(step, policy);
    }
    if (policy.tree && policy.folder.empty())
        throw UsageError("option --tree needs -o DIR");
    std::vector<TaskPlan> plans;
    std::vector<Unnamed> unnamed;
    for (const auto& steps : parsed) {
        // all_of is true for an empty group as well, hence the separate test below: an empty group
        // goes on to the planner, which reports the missing input.
        const bool settingsOnly =
            std::all_of(steps.begin(), steps.end(), [](const TaskArgument& step) {
                return step.kind == TaskArgument::Setting;
            });
        // A lone group of settings is not skipped either, so "-y" by itself ends in the message
        // about a missing input.
        if (settingsOnly && !steps.empty() && parsed.size() > 1)
            continue; // words for the whole batch, beside its task file
        if (policy.folder.empty())
            plans.push_back(NamedOutputsPlan(steps));
        else
            FolderOutputsPlans(steps, plans, unnamed);
    }
    std::vector<std::string> inputs;
    for (const auto& plan : plans)
        inputs.push_back(plan.input);
    // The namer is given the inputs of the whole batch, so this has to wait until every plan
    // exists.
    OutputNamer namer(policy, inputs);
    // Names are given in plan order; each of these plans has exactly one output, so front() is the
    // one to fill.
    for (const auto& u : unnamed)
        plans[u.plan].outputs.front().file = namer.Name(plans[u.plan].input, u.root, u.ext);
    return plans;
}

} // namespace cli
