/*
 * Sorts the launch arguments into file names and test options in one pass, then makes the names
 * absolute. A wrong option only sets Error and the pass goes on, so a later error replaces an
 * earlier one.
 */
#include "UnitLaunch.h"

#include <filesystem>

#include <QFile>

#include "UnitSingleInstance.h"

namespace {

// Against the launch folder, with "." and ".." resolved, as bytes.
QByteArrayList AbsoluteNames(const QByteArrayList& names, const QString& folder) {
    // An absolute name replaces the base when joined to it. The rest is text work without the
    // disk: below /home/u, ../a.avi becomes /home/a.avi.
    const std::filesystem::path base(QFile::encodeName(folder).toStdString());
    QByteArrayList absolute;
    for (const QByteArray& name : names)
        if (!name.isEmpty())
            absolute << QByteArray::fromStdString((base / name.toStdString()).lexically_normal().native());
    return absolute;
}

} // namespace

TLaunch TLaunch::Parse(const QByteArrayList& arguments, const QString& folder) {
    TLaunch launch;
    QByteArrayList files;
    bool optionsEnd = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QByteArray& a = arguments[i];
        // A lone "-" counts as a file, and so does whatever follows "--": "-- -x.avi" adds -x.avi.
        if (optionsEnd || !a.startsWith('-') || a == "-") {
            files << a;
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "--self-test") {
            launch.SelfTest = true;
        } else if (a == "--self-test-rows" && i + 1 < arguments.size()) {
            bool ok = false;
            launch.SelfTestRows = arguments[++i].toInt(&ok);
            if (!ok || launch.SelfTestRows < 0)
                launch.Error = QStringLiteral("--self-test-rows needs a count");
            launch.SelfTest = true;
        } else if (a == "--self-test-shot" && i + 1 < arguments.size()) {
            launch.SelfTestShot = QFile::decodeName(arguments[++i]);
            launch.SelfTest = true;
        } else {
            // An option that takes a value also lands here when it is the last argument.
            launch.Error = QStringLiteral("unknown option %1").arg(QFile::decodeName(a));
        }
    }
    launch.Files = AbsoluteNames(files, folder);
    if (!launch.SelfTestShot.isEmpty())
        launch.SelfTestShot = TSingleInstance::AbsolutePaths({launch.SelfTestShot}, folder).value(0);
    return launch;
}
