// What the program was started with: the files to add (what the file
// manager's "Open with" passes) and the options only the tests use.
#pragma once

#include <QString>
#include <QStringList>

struct TLaunch {
    QStringList Files;  // absolute, in the order given
    // --self-test: show the window with the files, print what it shows on
    // standard output and quit. --self-test-rows N first waits until the
    // list holds N rows (files handed over by later launches);
    // --self-test-shot FILE saves a picture of the window.
    bool SelfTest = false;
    int SelfTestRows = 0;
    QString SelfTestShot;
    QString Error;      // a usage error; empty when the arguments are sound

    // arguments: without the program's name, after Qt took its own.
    static TLaunch Parse(const QStringList& arguments, const QString& folder);
};
