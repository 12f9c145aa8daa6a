// One category of the catalog with its profiles in file order.
#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "EntyProfile.h"

using TProfileList = std::vector<std::unique_ptr<TProfile>>;

class TProfileAdp {
public:
    TProfileList Profiles;
    QString Name;     // the key the chooser asks with
    QString Icon;     // decimal index into the chooser's category pictures
    QString ViewName; // what the chooser shows
};
