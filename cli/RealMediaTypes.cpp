/*
 * Reads the list of RealMedia extensions from a text file, taking the first word of each line in
 * lower case.
 */
#include "RealMediaTypes.h"

#include <QFile>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "TaskArguments.h"
#include "UnitPfDataAdapter.h"

namespace cli {

std::vector<std::string> ReadRealMediaExtensions(const std::string& listFile) {
    std::ifstream in(listFile);
    std::vector<std::string> extensions;
    for (std::string line; std::getline(in, line);) {
        // Without a "#", find gives npos and substr keeps the whole line; "RM type # note" yields
        // "rm".
        std::istringstream words(line.substr(0, line.find('#')));
        std::string extension;
        if (!(words >> extension))
            continue;
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        extensions.push_back(extension);
    }
    // A file that cannot be opened gives no lines, so it ends here like a list of comments alone.
    if (extensions.empty())
        throw UsageError("cannot read the RealMedia extensions from '" + listFile + "'");
    return extensions;
}

std::vector<std::string> RealMediaExtensions() {
    return ReadRealMediaExtensions(QFile::encodeName(TPfDataAdapter::FindAppFolder()).toStdString() +
                                   "realmedia.types");
}

} // namespace cli
