// Adds the files given to a conversion list over the engine (each opened by
// an inspector, its first picture decoded into the row's thumbnail) and
// prints the wall seconds AddFiles took, for bench/list.sh.
#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QStringList>

#include "FRMVideoList.h"
#include "UiDialogs.h"
#include "UnitMainThreadHost.h"
#include "UnitPfDataAdapter.h"

namespace {

class QuietDialogs : public IUiDialogs {
public:
    bool ChooseFolder(const QString&, QString&) override { return false; }
    void Information(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void Warning(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    bool Question(const QString&) override { return false; }
    QStringList ChooseFiles(const QString&) override { return {}; }
    bool ChooseFont(QFont&) override { return false; }
    bool ChooseColor(QColor&) override { return false; }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: rmconv-listbench FILE...\n");
        return 2;
    }
    TQtMainThreadHost host;
    TPfDataAdapter adapter;
    QuietDialogs dialogs;
    TVideoListFrm list(adapter, dialogs);
    const auto start = std::chrono::steady_clock::now();
    list.AddFiles(files);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f %lld\n", took.count(), static_cast<long long>(list.Rows().size()));
    return list.Rows().size() == files.size() ? 0 : 1;
}
