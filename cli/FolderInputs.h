// Folders given as inputs: the RealMedia files below them.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The RealMedia files (.rm, .rmvb in any case) below folder, hidden ones
// too, as the window's folder action finds them (links to folders are not
// followed, so a link loop ends); their names as the file system's bytes, in
// byte order so that a batch runs and names its outputs the same way every
// time.
std::vector<std::string> FindRealMediaFiles(const std::string& folder);

} // namespace cli
