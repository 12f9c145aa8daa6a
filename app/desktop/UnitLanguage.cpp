#include "UnitLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "UnitPfDataAdapter.h"

namespace {

// Built from the project's .ts by lrelease and embedded in the program.
const QString EnglishTranslation = QStringLiteral(":/i18n/rmconv_en.qm");

bool IsChinese(const QString& language) {
    return language.startsWith(QStringLiteral("zh"), Qt::CaseInsensitive);
}

} // namespace

bool TLanguage::WantsChinese(const QString& setting, const Environment& env) {
    if (!setting.isEmpty())
        return IsChinese(setting);
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = env(name);
        if (!value.isEmpty())
            // LANGUAGE is a list ("zh_CN:en"): its first entry is preferred.
            return IsChinese(value.section(u':', 0, 0));
    }
    return false;
}

bool TLanguage::Install(QCoreApplication& app, const QString& setting) {
    const auto env = [](const char* name) { return qEnvironmentVariable(name); };
    if (WantsChinese(setting, env)) {
        TPfDataAdapter::Language = TCatalogLanguage::Chinese;
        // Qt's own buttons and dialogs (file dialog, Yes and No) in Chinese
        // too, from the system's Qt translations (qt6-translations-l10n).
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        auto* qt = new QTranslator(&app);
        if (qt->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(qt);
        else
            delete qt;
        return true;
    }
    auto* translator = new QTranslator(&app);
    if (!translator->load(EnglishTranslation)) {
        delete translator;
        return false;
    }
    TPfDataAdapter::Language = TCatalogLanguage::English;
    return QCoreApplication::installTranslator(translator);
}
