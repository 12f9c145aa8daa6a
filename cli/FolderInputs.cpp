#include "FolderInputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "TaskArguments.h"

#ifdef RMCONV_HAVE_PROFILES
#include "RealMediaTypes.h"
#endif

namespace cli {

#ifdef RMCONV_HAVE_PROFILES
namespace fs = std::filesystem;

namespace {

// An extension of the list, in any case; the name is the file system's bytes,
// never decoded, so that a name that is no UTF-8 is found as any other.
bool IsRealMediaName(const fs::path& file, const std::vector<std::string>& extensions) {
    std::string ext = file.extension().string();
    if (ext.empty())
        return false;
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

} // namespace
#endif

std::vector<std::string> FindRealMediaFiles(const std::string& folder) {
#ifdef RMCONV_HAVE_PROFILES
    const std::vector<std::string> extensions = RealMediaExtensions();
    std::vector<std::string> files;
    std::error_code error;
    const auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(folder, options, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code kind;
        if (!it->is_directory(kind) && it->is_regular_file(kind) && IsRealMediaName(it->path(), extensions))
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
#else
    throw UsageError("'" + folder + "' is a folder: this build converts files only");
#endif
}

} // namespace cli
