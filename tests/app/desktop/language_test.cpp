/*
 * Checks which of two languages is chosen and what installing one changes. The choice is tested as
 * a plain function over a table with a made-up environment. The other two tests install
 * translators on the application that DesktopTestApp returns and look texts up through Qt. Both
 * change state that outlives them, the installed translators and the static
 * TPfDataAdapter::Language, so each ends by taking the translators out and setting the catalog
 * back to Chinese.
 */
#include <gtest/gtest.h>

#include <map>

#include <QCoreApplication>
#include <QTranslator>

#include "DesktopTestApp.h"
#include "UnitLanguage.h"
#include "UnitPfDataAdapter.h"

namespace {

TEST(Language, TheUsersLanguageOrTheSettingChooses) {
    using Env = std::map<std::string, QString>;
    // An empty setting leaves the choice to the environment. In the list row, "en:zh_CN" gives
    // English although Chinese follows in the list and LANG is Chinese.
    const struct {
        const char* why;
        QString setting;
        Env env;
        bool chinese;
    } cases[] = {
        {"Chinese locale", "", {{"LANG", "zh_CN.UTF-8"}}, true},
        {"Taiwanese locale", "", {{"LANG", "zh_TW.UTF-8"}}, true},
        {"English locale", "", {{"LANG", "en_US.UTF-8"}}, false},
        {"German locale", "", {{"LANG", "de_DE.UTF-8"}}, false},
        {"no locale at all", "", {}, false},
        {"C locale", "", {{"LANG", "C"}}, false},
        {"LANGUAGE forces Chinese", "", {{"LANGUAGE", "zh_CN"}, {"LANG", "en_US.UTF-8"}}, true},
        {"LANGUAGE list, first wins", "", {{"LANGUAGE", "en:zh_CN"}, {"LANG", "zh_CN.UTF-8"}}, false},
        {"LC_ALL over LANG", "", {{"LC_ALL", "zh_CN.UTF-8"}, {"LANG", "en_US.UTF-8"}}, true},
        {"LC_MESSAGES over LANG", "", {{"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, false},
        {"setting forces Chinese", "zh_CN", {{"LANG", "en_US.UTF-8"}}, true},
        {"setting forces English", "en", {{"LANGUAGE", "zh_CN"}}, false},
    };
    for (const auto& c : cases) {
        // A row's lookup answers from its own map, and a name that is not there gives a null
        // QString, like an unset variable.
        const auto env = [&](const char* name) {
            const auto it = c.env.find(name);
            return it == c.env.end() ? QString() : it->second;
        };
        EXPECT_EQ(TLanguage::WantsChinese(c.setting, env), c.chinese) << c.why;
    }
}

TEST(Language, TheEnglishTranslationIsBuiltIn) {
    QApplication& app = DesktopTestApp();
    const QString source = QStringLiteral("转换结束");
    // With no translator the source text comes back unchanged, so the English text below can only
    // come from Install.
    ASSERT_EQ(QCoreApplication::translate("TDesktopNotify", "转换结束"), source);
    ASSERT_TRUE(TLanguage::Install(app, QStringLiteral("en")));
    EXPECT_EQ(QCoreApplication::translate("TDesktopNotify", "转换结束"), QStringLiteral("Conversion ended"));
    // removeTranslator ends the lookup but does not delete the object, which stays a child of the
    // application.
    for (QTranslator* t : app.findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(t);
    TPfDataAdapter::Language = TCatalogLanguage::Chinese;
}

// With Chinese, the catalog is read in Chinese and Qt's own texts (the
// message boxes' buttons, the file dialog) are Chinese too; with English,
// the catalog is read in English.
TEST(Language, ChineseBringsQtsOwnTextsAndEachTheCatalogsLanguage) {
    QApplication& app = DesktopTestApp();
    ASSERT_TRUE(TLanguage::Install(app, QStringLiteral("zh_CN")));
    EXPECT_EQ(TPfDataAdapter::Language, TCatalogLanguage::Chinese);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("是(&Y)"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
    for (QTranslator* t : app.findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(t);
    ASSERT_TRUE(TLanguage::Install(app, QStringLiteral("en")));
    EXPECT_EQ(TPfDataAdapter::Language, TCatalogLanguage::English);
    // Getting the source text back also shows that no Chinese translator is left from the first
    // half.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
    for (QTranslator* t : app.findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(t);
    TPfDataAdapter::Language = TCatalogLanguage::Chinese;
}

} // namespace
