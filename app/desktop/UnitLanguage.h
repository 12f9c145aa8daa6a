// The interface language: the texts are written in Chinese, and an English
// translation is installed when the user's language is not Chinese.
#pragma once

#include <functional>

#include <QString>

class QCoreApplication;

class TLanguage {
public:
    using Environment = std::function<QString(const char*)>;

    // setting: "zh_CN" or "en" forces that language. Otherwise the first of
    // LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set decides, as
    // gettext reads them; none set (the C locale) is not Chinese.
    static bool WantsChinese(const QString& setting, const Environment& env);
    // Installs the English translation unless Chinese is wanted (then Qt's
    // own Chinese texts, where the system has them), and sets the language
    // the catalog is read in to match; false when English was wanted and the
    // translation could not be loaded.
    static bool Install(QCoreApplication& app, const QString& setting);
};
