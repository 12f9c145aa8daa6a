#include "UnitLanguage.h"

#include <QCoreApplication>
#include <QTranslator>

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
    if (WantsChinese(setting, env))
        return true;
    auto* translator = new QTranslator(&app);
    if (!translator->load(EnglishTranslation)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
