// The English interface is complete: lupdate run over the sources into a
// scratch copy of the shipped .ts leaves no text without its English.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

// "context: source" of every message whose translation is empty or not finished.
QStringList Untranslated(const QString& tsFile) {
    // An unreadable file comes back as an entry of the list, so the caller's check for an empty
    // list fails on it.
    QFile file(tsFile);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read ") + tsFile};
    QXmlStreamReader xml(&file);
    QStringList missing;
    QString context, source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == u"name") {
            context = xml.readElementText();
        } else if (name == u"source") {
            // IncludeChildElements because a .ts text may hold child elements, which
            // readElementText would otherwise turn into an error.
            source = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (name == u"translation") {
            // The attribute is taken before the text: readElementText moves the reader on to the
            // end tag, where attributes() is empty.
            const bool unfinished = xml.attributes().value(QLatin1String("type")) == u"unfinished";
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            if (unfinished || text.trimmed().isEmpty())
                missing << context + QStringLiteral(": ") + source;
        }
    }
    // atEnd() is also true after a parse error, so a broken file ends the loop early. The error
    // joins the list to keep it from passing as complete.
    if (xml.hasError())
        missing << tsFile + QStringLiteral(": ") + xml.errorString();
    return missing;
}

TEST(Translations, EverySourceTextHasItsFinishedEnglish) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString ts = scratch.filePath(QStringLiteral("rmconv_en.ts"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(RMCONV_TS_FILE), ts));
    // QFile::copy takes over the permissions of the shipped file, and lupdate has to write into
    // the copy even if that one is read-only.
    QFile::setPermissions(ts, QFile::ReadOwner | QFile::WriteOwner);

    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    // The "@" makes lupdate read its sources from a list file. With -no-obsolete, texts gone from
    // the sources are dropped and not reported as missing.
    lupdate.start(QStringLiteral(RMCONV_LUPDATE),
                  {QStringLiteral("@" RMCONV_TRANSLATED_SOURCES), QStringLiteral("-ts"), ts,
                   QStringLiteral("-no-obsolete"), QStringLiteral("-locations"), QStringLiteral("none")});
    ASSERT_TRUE(lupdate.waitForFinished(120000)) << lupdate.errorString().toStdString();
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();

    const QStringList missing = Untranslated(ts);
    EXPECT_TRUE(missing.isEmpty()) << "texts with no English in app/translations/rmconv_en.ts:\n"
                                   << missing.join(u'\n').toStdString();
}

} // namespace
