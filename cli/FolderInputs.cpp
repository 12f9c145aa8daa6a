#include "FolderInputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace cli {

namespace fs = std::filesystem;

namespace {

// ".rm" and ".rmvb" in any case; the name is the file system's bytes, never
// decoded, so that a name that is no UTF-8 is found as any other.
bool IsRealMediaName(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".rm" || ext == ".rmvb";
}

} // namespace

std::vector<std::string> FindRealMediaFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    const auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(folder, options, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code kind;
        if (!it->is_directory(kind) && it->is_regular_file(kind) && IsRealMediaName(it->path()))
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace cli
