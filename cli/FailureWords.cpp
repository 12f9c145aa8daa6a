/*
 * Turns the engine's reason for a failure into a sentence: ClassifyFailure finds the kind, Words
 * picks the sentence, and FailureInWords adds the library's detail.
 */
#include "FailureWords.h"

#include "support/FailureKind.h"

namespace cli {

namespace {

// The switch has no default, so a compiler can warn about a kind left out. Empty means there is no
// sentence for it.
std::string Words(const ffe::TFailure& failure) {
    using ffe::TFailureKind;
    switch (failure.Kind) {
    case TFailureKind::fkFolder:
        return "is a folder, not a file";
    case TFailureKind::fkNotRealMedia:
        return "not a RealMedia file";
    case TFailureKind::fkRealMediaHD:
        return "RealMedia HD is not supported";
    case TFailureKind::fkDamaged:
        return "the RealMedia file is damaged or cut short";
    case TFailureKind::fkNoStreams:
        return "the file has no audio or video data";
    case TFailureKind::fkEmptyStream:
        return "the " + failure.Subject + " stream is empty";
    case TFailureKind::fkUnknownEncoder:
        return "no such encoder: " + failure.Subject;
    case TFailureKind::fkReadOnly:
        return "the output is on a read-only file system";
    case TFailureKind::fkDiskFull:
        return "no space left on the disk";
    case TFailureKind::fkOther:
        break;
    }
    return {};
}

} // namespace

std::string FailureInWords(const std::string& input, const std::string& reason,
                           const std::string& forcedFormat) {
    const ffe::TFailure failure = ffe::ClassifyFailure(input, reason);
    // The demuxer asked for read it, not the file's own.
    const bool notAsForced = !forcedFormat.empty() && failure.Kind != ffe::TFailureKind::fkFolder &&
                             reason.find("Invalid data found when processing input") != std::string::npos;
    // The forced format goes before the kind's sentence: with -f, "not a RealMedia file" would
    // mislead.
    const std::string words =
        notAsForced ? "the input is not in the format forced by -f " + forcedFormat : Words(failure);
    // For fkOther the detail stands alone; otherwise it follows in parentheses, as in "no space
    // left on the disk (...)".
    return words.empty() ? failure.Detail : words + " (" + failure.Detail + ")";
}

} // namespace cli
