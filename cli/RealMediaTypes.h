// The extensions of RealMedia files, from the list installed with the
// program (realmedia.types in its data folder): the folder scan takes the
// files that bear one, in any case.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The list's extensions, without the dot, from its lines "EXT MIME-TYPE...";
// "#" begins a comment. Raises UsageError naming the list when it cannot be
// read or names none.
std::vector<std::string> ReadRealMediaExtensions(const std::string& listFile);

// The list of the program's data folder.
std::vector<std::string> RealMediaExtensions();

} // namespace cli
