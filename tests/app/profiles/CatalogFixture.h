// Small catalogs written into a temporary application folder.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

// Sets an environment variable for one test and restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

class CatalogFixture {
public:
    // The application folder, with a trailing "/".
    QString AppFolder() const { return dir_.path() + u'/'; }

    // Writes text (UTF-8) to Profile/path, with an XML declaration.
    void Xml(const QString& path, const QString& body) const {
        Write(QStringLiteral("Profile/") + path,
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + body);
    }

    void Write(const QString& path, const QString& text) const {
        const QString full = dir_.path() + u'/' + path;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).absolutePath()));
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    // A video codec file whose "vcodec" element holds body.
    void VideoCodecFile(const QString& path, const QString& body) const {
        Xml(path, QStringLiteral("<codec_file><vcodec>%1</vcodec></codec_file>").arg(body));
    }
    void AudioCodecFile(const QString& path, const QString& body) const {
        Xml(path, QStringLiteral("<codec_file><acodec>%1</acodec></codec_file>").arg(body));
    }

    // A profile file; rest follows ext_name (codec containers, metadata).
    void ProfileFile(const QString& path, const QString& id, const QString& rest) const {
        Xml(path, QStringLiteral("<profile unique_id=\"%1\"><name>%1</name>"
                                 "<full_name>%1 视频</full_name><desc>说明</desc><icon>mp4</icon>"
                                 "<catalog>c</catalog><ext_name items=\"mp4,mkv\">mp4</ext_name>"
                                 "%2</profile>")
                      .arg(id, rest));
    }

    // general.xml with the given categories.
    void General(const QString& categories) const {
        Xml(QStringLiteral("general.xml"),
            QStringLiteral("<catalog_file><name>test</name><catalog>%1</catalog></catalog_file>")
                .arg(categories));
    }

private:
    QTemporaryDir dir_;
};
