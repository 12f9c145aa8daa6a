/*
 * Locates the application folder, loads the catalog from it once at construction, and then serves
 * that state to the rest of the program. The constructor turns a CatalogError into LoadError, so
 * an adapter exists even without a full catalog. Lookups hand out pointers into the service's
 * catalog, which keeps ownership. Setting a current profile or item runs the listener slots in
 * turn, and log output is buffered until AttachLogBox() replays it.
 */
#include "UnitPfDataAdapter.h"

#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "CommaText.h"

namespace {

const QString CatalogFolder = QStringLiteral("Profile/");
const QString CatalogFile = QStringLiteral("general.xml");

// folder must end with "/", because the parts are joined as they stand; FindAppFolder() passes its
// candidates through WithSlash() first.
bool HoldsCatalog(const QString& folder) {
    return QFileInfo::exists(folder + CatalogFolder + CatalogFile);
}

QString WithSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// The folder of the running program, with or without a QCoreApplication.
QString ProgramFolder() {
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

} // namespace

TPfDataAdapter::TPfDataAdapter() : OutputFolder(DefaultOutputFolder()), AppFolder(FindAppFolder()) {
    // Built here rather than in the initializer list: Service is declared before AppFolder, so
    // there it would read AppFolder before that was set. Language is passed at this moment, so a
    // later change does not reach this adapter's catalog.
    Service = std::make_unique<TPfDataService>(AppFolder, Language);
    try {
        Loaded = Service->LoadCatalog(CatalogFolder, CatalogFile);
    } catch (const CatalogError& e) {
        LoadError = e.Message();
    }
}

QString TPfDataAdapter::FindAppFolder() {
    const QString env = qEnvironmentVariable("RMCONV_DATA_DIR");
    // The variable wins without a check that it holds a catalog, and a relative value is resolved
    // against the current directory.
    if (!env.isEmpty())
        return WithSlash(QDir(env).absolutePath());
    const QString program = WithSlash(ProgramFolder());
    if (HoldsCatalog(program))
        return program;
    // A program in /usr/bin/ gives /usr/share/rmconv/ once cleanPath() has folded the "..".
    const QString installed =
        WithSlash(QDir::cleanPath(program + QStringLiteral("../share/rmconv")));
    if (HoldsCatalog(installed))
        return installed;
    return WithSlash(QDir::currentPath());
}

QString TPfDataAdapter::DefaultOutputFolder() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath() + QStringLiteral("/Documents");
    return documents + QStringLiteral("/Video Converter");
}

bool TPfDataAdapter::EnsureOutputFolder() {
    if (QDir().mkpath(OutputFolder))
        return true;
    Log(QStringLiteral("***cannot create the output folder %1").arg(OutputFolder));
    return false;
}

// A listener may set the value again or register another listener: each
// slot is read when its turn comes, and the handler is copied so that
// replacing its own slot does not destroy it while it runs.
void TPfDataAdapter::SetCurrentProfile(TProfile* profile) {
    CurrentProfile = profile;
    for (int slot = 0; slot < ListenerSlots; ++slot)
        if (const TProfileListener handler = ProfileListeners[slot])
            handler(profile);
}

void TPfDataAdapter::SetCurrentItem(TMediaInfo* item) {
    CurrentItem = item;
    for (int slot = 0; slot < ListenerSlots; ++slot)
        if (const TItemListener handler = ItemListeners[slot])
            handler(item);
}

// at() throws std::out_of_range for a slot outside 0..5; a second handler for the same slot
// replaces the first.
void TPfDataAdapter::AddProfileListener(int slot, TProfileListener handler) {
    ProfileListeners.at(slot) = std::move(handler);
}

void TPfDataAdapter::AddItemListener(int slot, TItemListener handler) {
    ItemListeners.at(slot) = std::move(handler);
}

const QStringList& TPfDataAdapter::GetCatalogEntries() {
    if (!CatalogEntries) {
        // Joined as comma text, so a name or caption with a blank survives
        // the chooser's split.
        const TCategoryList& categories = Service->General().Categories;
        QStringList entries;
        for (int i = 0; i < categories.Count(); ++i) {
            const TProfileAdp& c = categories.Category(i);
            entries << CommaText::join({c.Name, c.Icon, c.ViewName});
        }
        CatalogEntries = std::move(entries);
    }
    return *CatalogEntries;
}

TProfileList* TPfDataAdapter::GetProfiles(const QString& name) {
    TProfileAdp* category = Service->General().Categories.Find(name);
    return category ? &category->Profiles : nullptr;
}

void TPfDataAdapter::Log(const QString& text) {
    if (logBox_.WriteLog)
        logBox_.WriteLog(text);
    else
        pendingLines_ << text;
}

void TPfDataAdapter::SetLogText(const QString& text) {
    if (logBox_.SetText) {
        logBox_.SetText(text);
        return;
    }
    // The text replaces everything before it, so lines kept so far are dropped; lines logged later
    // follow it. Log a, SetLogText T, Log b replays as T, then b.
    pendingText_ = text;
    pendingLines_.clear();
}

void TPfDataAdapter::AttachLogBox(TLogBox box) {
    logBox_ = std::move(box);
    if (pendingText_ && logBox_.SetText)
        logBox_.SetText(*pendingText_);
    pendingText_.reset();
    // The list is emptied before the replay, because Log() appends to it again when the box has no
    // WriteLog.
    for (const QString& line : std::exchange(pendingLines_, {}))
        Log(line);
}

TProfile* FindProfile(TPfDataAdapter& adapter, const QString& id) {
    if (id.isEmpty() || !adapter.Service)
        return nullptr;
    const TCategoryList& categories = adapter.Service->General().Categories;
    // Categories are searched in order, so the first of several profiles sharing an id wins.
    for (int i = 0; i < categories.Count(); ++i)
        for (const auto& p : categories.Category(i).Profiles)
            if (p->UniqueId == id)
                return p.get();
    return nullptr;
}
