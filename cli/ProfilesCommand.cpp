#include <cstdio>

#include <QString>

#include "Commands.h"
#include "UnitPfCatalogCheck.h"
#include "UnitPfDataAdapter.h"
#include "support/FFLoad.h"

namespace cli {

namespace {

void print(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
}

void printError(const QString& line) {
    std::fprintf(stderr, "rmconv-cli: %s\n", line.toUtf8().constData());
}

// The encoder of the choice a profile starts with, or "-".
template <class C>
QString defaultCodec(const std::vector<std::unique_ptr<C>>& codecs, const QString& name) {
    for (const auto& c : codecs)
        if (c->Name == name)
            return c->Codec;
    return QStringLiteral("-");
}

void listCatalog(const TGeneral& general) {
    for (int i = 0; i < general.Categories.Count(); ++i) {
        const TProfileAdp& c = general.Categories.Category(i);
        print(QStringLiteral("%1\t%2").arg(c.ViewName, c.Name));
        for (const auto& p : c.Profiles)
            print(QStringLiteral("\t%1\t%2\t%3\t%4\t%5\t%6")
                      .arg(p->UniqueId, p->Name, p->FullName, p->ExtName,
                           defaultCodec(p->VideoCodecs, p->DefaultVCodec),
                           defaultCodec(p->AudioCodecs, p->DefaultACodec)));
    }
}

int checkCatalog(const TGeneral& general) {
    auto& loader = ffe::TFFLoader::Instance();
    if (!loader.LoadLibrarySet(ffe::EngineLibraries)) {
        printError(QString::fromStdString(loader.GetLastLoadError()));
        return 1;
    }
    const QStringList faults = CheckCatalog(general, LibraryProbe());
    for (const QString& f : faults)
        printError(f);
    if (!faults.isEmpty())
        return 1;
    int profiles = 0;
    for (int i = 0; i < general.Categories.Count(); ++i)
        profiles += static_cast<int>(general.Categories.Category(i).Profiles.size());
    print(QStringLiteral("catalog sound: %1 categories, %2 profiles")
              .arg(general.Categories.Count())
              .arg(profiles));
    return 0;
}

} // namespace

// Lists the profile catalog of the application folder: each category (view
// name, key) and its profiles (id, name, caption, extension, default video
// and audio encoders), tab-separated. With --check, tests the catalog
// against the loaded media libraries instead and prints what is wrong.
int RunProfiles(const std::vector<std::string>& args) {
    const bool check = args.size() == 1 && args[0] == "--check";
    if (!args.empty() && !check) {
        printError(QStringLiteral("usage: rmconv-cli --profiles [--check]"));
        return 2;
    }
    const TPfDataAdapter adapter;
    if (!adapter.Loaded) {
        printError(QStringLiteral("cannot read the profile catalog in %1Profile/: %2")
                       .arg(adapter.AppFolder, adapter.LoadError));
        return 1;
    }
    const TGeneral& general = adapter.Service->General();
    if (check)
        return checkCatalog(general);
    listCatalog(general);
    return 0;
}

} // namespace cli
