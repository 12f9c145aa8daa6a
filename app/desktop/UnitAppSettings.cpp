#include "UnitAppSettings.h"

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryFile>

namespace {

const QString KeyOutputFolder = QStringLiteral("OutputFolder");
const QString KeyProfile = QStringLiteral("Profile");
const QString KeyGeometry = QStringLiteral("Window/Geometry");
const QString KeyPanels = QStringLiteral("Window/Panels");
const QString KeyParamsShown = QStringLiteral("Window/ParamsShown");
const QString KeyLanguage = QStringLiteral("Language");

QString UserFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/rmconv/rmconv.conf");
}

// Only real texts and flags count: anything else in the file is garbage.
QString Text(const QSettings& s, const QString& key) {
    const QVariant v = s.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QByteArray Bytes(const QSettings& s, const QString& key) {
    const QVariant v = s.value(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

// What this program writes is UTF-8 text without a NUL byte: anything else
// is a file that cannot be read, whatever the parser makes of it.
bool Unreadable(const QString& file, const QSettings& s) {
    if (s.status() != QSettings::NoError)
        return true;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false; // none there
    const QByteArray text = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(text);
    return utf8.hasError() || decoded.contains(QChar(0));
}

} // namespace

TAppSettings::TAppSettings() : file_(UserFile()) {}

TAppSettings::TAppSettings(const QString& file) : file_(file) {}

TRemembered TAppSettings::Load(const QString& defaultFolder) const {
    TRemembered r;
    r.OutputFolder = defaultFolder;
    const QSettings s(file_, QSettings::IniFormat);
    if (Unreadable(file_, s)) {
        QFile::remove(KeptName());
        if (QFile::rename(file_, KeptName())) {
            kept_ = true;
            std::fprintf(stderr, "rmconv: the settings file %s cannot be read: it is kept as %s and the defaults are used\n",
                         QFile::encodeName(file_).constData(), QFile::encodeName(KeptName()).constData());
        }
        return r;
    }
    const QString folder = Text(s, KeyOutputFolder);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        r.OutputFolder = folder;
    r.ProfileId = Text(s, KeyProfile);
    r.Geometry = Bytes(s, KeyGeometry);
    r.Panels = Bytes(s, KeyPanels);
    r.ParamsShown = s.value(KeyParamsShown).toString() == QStringLiteral("true");
    const QString language = Text(s, KeyLanguage);
    if (language == QStringLiteral("zh_CN") || language == QStringLiteral("en"))
        r.Language = language;
    return r;
}

// Written whole into a new file that then replaces the old one: a file that
// QSettings could not parse would not be written over, and a half-written
// file never takes the place of a good one.
bool TAppSettings::Save(const TRemembered& values) const {
    if (!QDir().mkpath(QFileInfo(file_).path()))
        return false;
    QTemporaryFile next(file_ + QStringLiteral(".XXXXXX"));
    if (!next.open())
        return false;
    next.close();
    {
        QSettings s(next.fileName(), QSettings::IniFormat);
        s.setValue(KeyOutputFolder, values.OutputFolder);
        s.setValue(KeyProfile, values.ProfileId);
        s.setValue(KeyGeometry, values.Geometry);
        s.setValue(KeyPanels, values.Panels);
        s.setValue(KeyParamsShown, values.ParamsShown);
        if (!values.Language.isEmpty())
            s.setValue(KeyLanguage, values.Language);
        s.sync();
        if (s.status() != QSettings::NoError)
            return false;
    }
    QFile::remove(file_);
    if (!next.rename(file_))
        return false;
    next.setAutoRemove(false);
    return true;
}
