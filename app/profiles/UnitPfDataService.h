// The profile catalog reader: general.xml, the profile files it lists and
// the codec files they reference, read once into the entity graph.
#pragma once

#include <stdexcept>

#include <QString>

#include "EntyGeneral.h"

// A catalog file that is missing, malformed or lacks a required part. The
// message names the file relative to the profile folder.
class CatalogError : public std::runtime_error {
public:
    explicit CatalogError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// The language of the texts a catalog shows: the Chinese ones are the
// elements' own, the English ones stand beside them ("viewname_en" of a
// category, "en" of a profile's "full_name" and "desc", "items_en" of a
// codec's display list). A text with no English form stays Chinese.
enum class TCatalogLanguage { Chinese, English };

class TPfDataService {
public:
    // appFolder ends with "/".
    explicit TPfDataService(const QString& appFolder, TCatalogLanguage language = TCatalogLanguage::Chinese);

    // Reads folder/fileName below the application folder and everything it
    // references; every reference is a path relative to that folder and must
    // stay inside it. Throws CatalogError at the first failure: the
    // categories completed before it stay in General(), the one being read is
    // not added. True when the whole tree was read.
    bool LoadCatalog(const QString& folder, const QString& fileName);

    TGeneral& General() { return general_; }
    const TGeneral& General() const { return general_; }
    const QString& AppFolder() const { return appFolder_; }

private:
    QString appFolder_;
    TCatalogLanguage language_;
    TGeneral general_;
};
