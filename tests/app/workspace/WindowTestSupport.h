// Shared by the window's tests: the application object, the shipped catalog
// as the data folder, and the catalog's profiles by id.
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

// The profile of the adapter's catalog with this id; null when none has it.
inline TProfile* FindProfile(TPfDataAdapter& adapter, const QString& id) {
    for (const QString& entry : adapter.GetCatalogEntries()) {
        const QString name = CommaText::split(entry).value(0);
        if (TProfileList* profiles = adapter.GetProfiles(name))
            for (const auto& p : *profiles)
                if (p->UniqueId == id)
                    return p.get();
    }
    return nullptr;
}

} // namespace windowtest
