// What the window remembers between runs, in the user's configuration
// folder (rmconv/rmconv.conf below XDG_CONFIG_HOME). Whatever is missing,
// unreadable or no longer valid reads as the default. A file that cannot be
// read at all is kept beside as rmconv.conf.bad, never written over.
#pragma once

#include <QByteArray>
#include <QString>

struct TRemembered {
    QString OutputFolder;
    QString ProfileId;     // the last profile's UniqueId; empty: none
    QByteArray Geometry;   // QWidget::saveGeometry; empty: centred
    QByteArray Panels;     // QSplitter::saveState of the window's columns
    bool ParamsShown = false;
    QString Language;      // "zh_CN" or "en" forces one; empty: the system's
};

class TAppSettings {
public:
    // The user's own settings file.
    TAppSettings();
    explicit TAppSettings(const QString& file);

    // defaultFolder stands in for an output folder that is not (or no
    // longer) an existing folder. A file that cannot be read is moved to
    // KeptName(), said once on stderr, and recorded in Kept().
    TRemembered Load(const QString& defaultFolder) const;
    // False when the file cannot be written.
    bool Save(const TRemembered& values) const;
    QString FileName() const { return file_; }
    QString KeptName() const { return file_ + QStringLiteral(".bad"); }
    // True once Load found the file unreadable and moved it (copies made
    // after that know it too).
    bool Kept() const { return kept_; }

private:
    QString file_;
    mutable bool kept_ = false;
};
