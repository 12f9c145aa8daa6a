// What kind of failure a task's error text tells, for front ends that say it
// in their own words: the command line in English, the window in the
// interface's language. The kind is read from the library's text and, for a
// file the demuxer refused, from the file's first bytes.
#pragma once

#include <string>

namespace ffe {

enum class TFailureKind {
    fkOther,          // no plain words: the library's text stands alone
    fkFolder,         // the input is a folder
    fkNotRealMedia,   // not a RealMedia file
    fkRealMediaHD,    // RealMedia HD, which is not supported
    fkDamaged,        // a RealMedia file damaged or cut short
    fkNoStreams,      // no audio or video data
    fkEmptyStream,    // Subject: the kind of the source stream that holds no packets
    fkUnknownEncoder, // Subject: the encoder's name
    fkReadOnly,       // the output is on a read-only file system
    fkDiskFull,       // no space left on the disk
};

struct TFailure {
    TFailureKind Kind = TFailureKind::fkOther;
    std::string Subject; // the encoder of fkUnknownEncoder, the stream of fkEmptyStream
    std::string Detail;  // the library's text with "input: " taken out
};

// input: the task's input file; reason: its failure as the engine reports it.
TFailure ClassifyFailure(const std::string& input, const std::string& reason);

} // namespace ffe
