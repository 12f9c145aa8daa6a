// What the program was started with: the files to add (what the file
// manager's "Open with" passes) and the options only the tests use.
#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>

struct TLaunch {
    QByteArrayList Files; // absolute, in the order given, as the file system's bytes
    // --self-test: show the window with the files, print what it shows on
    // standard output and quit. --self-test-rows N first waits until the
    // list holds N rows (files handed over by later launches);
    // --self-test-shot FILE saves a picture of the window.
    bool SelfTest = false;
    int SelfTestRows = 0;
    QString SelfTestShot;
    QString Error;      // a usage error; empty when the arguments are sound

    // arguments: without the program's name, after Qt took its own, as the
    // bytes the program was given (a file's name need not be UTF-8).
    static TLaunch Parse(const QByteArrayList& arguments, const QString& folder);
};
