// Shared by the window's tests: the application object, the shipped catalog
// as the data folder.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "UnitPfDataAdapter.h"
#include "app/profiles/CatalogFixture.h"
#include "WorkspaceFakes.h"

namespace windowtest {

inline void App() { EnsureApplication(); }

// The program's folder of the build tree, which holds the shipped catalog.
inline QString ShippedFolder() { return qEnvironmentVariable("RMCONV_BIN") + u'/'; }

} // namespace windowtest
