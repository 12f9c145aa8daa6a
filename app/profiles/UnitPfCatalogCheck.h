// The self-check of a catalog against the media libraries it will drive:
// every default codec is one of the profile's choices, every encoder and
// muxer exists, every size is an even WxH, every display list matches its
// value list.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "EntyGeneral.h"

struct TCatalogProbe {
    std::function<bool(const QString& encoder)> EncoderExists;
    std::function<bool(const QString& extension)> MuxerExists;
};

// Asks the loaded media libraries; the engine's set must be loaded.
TCatalogProbe LibraryProbe();

// One line per fault, naming the profile; empty when the catalog is sound.
QStringList CheckCatalog(const TGeneral& general, const TCatalogProbe& probe);
