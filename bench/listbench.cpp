// Adds the files given to a conversion list over the engine (each opened by
// an inspector, its first picture decoded into the row's thumbnail) and
// prints the wall seconds AddFiles took, for bench/list.sh.
#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QByteArrayList>

#include "FRMVideoList.h"
#include "UnitMainThreadHost.h"
#include "UnitPfDataAdapter.h"
#include "app/AppTestSupport.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The names as the file system's bytes, as the list takes them.
    QByteArrayList files;
    for (int i = 1; i < argc; ++i)
        files << QByteArray(argv[i]);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: rmconv-listbench FILE...\n");
        return 2;
    }
    TQtMainThreadHost host;
    TPfDataAdapter adapter;
    RecordingDialogs dialogs;
    TVideoListFrm list(adapter, dialogs);
    const auto start = std::chrono::steady_clock::now();
    list.AddFiles(files);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // What the list refused, said after the timing.
    for (const QString& text : dialogs.Shown)
        std::fprintf(stderr, "%s\n", qPrintable(text));
    std::printf("%.3f %lld\n", took.count(), static_cast<long long>(list.Rows().size()));
    return list.Rows().size() == files.size() ? 0 : 1;
}
