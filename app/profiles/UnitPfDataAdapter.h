// The workspace's hub of shared state: the data folders, the catalog, the
// output folder, the current profile and item with their listeners, and the
// road of log lines to the output panel.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "EntyMediaInfo.h"
#include "EntyProfileAdp.h"
#include "UnitPfDataService.h"

// What the output panel's log box offers the adapter.
struct TLogBox {
    std::function<void(const QString& line)> WriteLog;
    std::function<void(const QString& text)> SetText;
};

class TPfDataAdapter {
public:
    static constexpr int ListenerSlots = 6;
    using TProfileListener = std::function<void(TProfile*)>;
    using TItemListener = std::function<void(TMediaInfo*)>;

    // The language the catalog is read in: the interface's, set when the
    // interface's texts are installed (Chinese until then).
    inline static TCatalogLanguage Language = TCatalogLanguage::Chinese;

    // Finds the application folder and reads the catalog. A catalog that
    // cannot be read leaves Loaded false, the categories read so far, and the
    // reason in LoadError: the program carries on without the rest.
    TPfDataAdapter();

    // The folder that holds Profile/, Resource/, Skin/ and LibAV, with a
    // trailing "/": $RMCONV_DATA_DIR; else the program's folder when it holds
    // Profile/general.xml (build tree, portable copy); else ../share/rmconv/
    // beside the program (installed); else the current directory.
    static QString FindAppFolder();
    // The documents folder + "/Video Converter".
    static QString DefaultOutputFolder();

    void SetOutputFolder(const QString& folder) { OutputFolder = folder; }
    // Creates OutputFolder with every missing level; a failure is logged
    // with "***" and gives false.
    bool EnsureOutputFolder();

    // Set the value, then call the listeners of slots 0..5 in order.
    void SetCurrentProfile(TProfile* profile);
    void SetCurrentItem(TMediaInfo* item);
    void AddProfileListener(int slot, TProfileListener handler);
    void AddItemListener(int slot, TItemListener handler);

    // One comma-text entry per category: name, icon, view name. Built on the
    // first call; later calls return the same list.
    const QStringList& GetCatalogEntries();
    // The profiles of the first category called name; null when none is.
    TProfileList* GetProfiles(const QString& name);

    // Until the output panel attaches its log box, the lines are kept and
    // then handed over in order.
    void Log(const QString& text);
    void SetLogText(const QString& text);
    void AttachLogBox(TLogBox box);

    bool Loaded = false;
    QString LoadError; // why the catalog could not be read
    QString OutputFolder;
    std::unique_ptr<TPfDataService> Service;
    std::optional<QStringList> CatalogEntries;
    TMediaInfo* CurrentItem = nullptr;
    TProfile* CurrentProfile = nullptr;
    std::array<TProfileListener, ListenerSlots> ProfileListeners;
    std::array<TItemListener, ListenerSlots> ItemListeners;
    QString AppFolder;
    QString LibFolderName = QStringLiteral("LibAV");

private:
    TLogBox logBox_;
    std::optional<QString> pendingText_; // a SetLogText before the box existed
    QStringList pendingLines_;
};

// The catalog's profile with this id; null when none has it or no catalog
// was read.
TProfile* FindProfile(TPfDataAdapter& adapter, const QString& id);
