#include "FolderInputs.h"

#include <algorithm>

#include "TaskArguments.h"

#ifdef RMCONV_HAVE_PROFILES
#include "RealMediaTypes.h"
#include "UnitTools.h"
#endif

namespace cli {

std::vector<std::string> FindRealMediaFiles(const std::string& folder) {
#ifdef RMCONV_HAVE_PROFILES
    QStringList patterns;
    for (const std::string& extension : RealMediaExtensions())
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    std::vector<std::string> files;
    for (const QByteArray& file : TPFTools::FindMediaFiles(QByteArray::fromStdString(folder), patterns.join(u';')))
        files.push_back(file.toStdString());
    std::sort(files.begin(), files.end());
    return files;
#else
    throw UsageError("'" + folder + "' is a folder: this build converts files only");
#endif
}

} // namespace cli
