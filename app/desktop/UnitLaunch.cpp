#include "UnitLaunch.h"

#include "UnitSingleInstance.h"

TLaunch TLaunch::Parse(const QStringList& arguments, const QString& folder) {
    TLaunch launch;
    QStringList files;
    bool optionsEnd = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (optionsEnd || !a.startsWith(u'-') || a == u'-') {
            files << a;
        } else if (a == QStringLiteral("--")) {
            optionsEnd = true;
        } else if (a == QStringLiteral("--self-test")) {
            launch.SelfTest = true;
        } else if (a == QStringLiteral("--self-test-rows") && i + 1 < arguments.size()) {
            bool ok = false;
            launch.SelfTestRows = arguments[++i].toInt(&ok);
            if (!ok || launch.SelfTestRows < 0)
                launch.Error = QStringLiteral("--self-test-rows needs a count");
            launch.SelfTest = true;
        } else if (a == QStringLiteral("--self-test-shot") && i + 1 < arguments.size()) {
            launch.SelfTestShot = arguments[++i];
            launch.SelfTest = true;
        } else {
            launch.Error = QStringLiteral("unknown option %1").arg(a);
        }
    }
    launch.Files = TSingleInstance::AbsolutePaths(files, folder);
    if (!launch.SelfTestShot.isEmpty())
        launch.SelfTestShot = TSingleInstance::AbsolutePaths({launch.SelfTestShot}, folder).value(0);
    return launch;
}
