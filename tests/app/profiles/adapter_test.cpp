/*
 * Checks the adapter that loads the profile catalog, holds the current item and profile, passes
 * log lines on and creates the output folder. Each test points RMCONV_DATA_DIR at its own
 * temporary folder and then constructs the adapter, which reads the catalog while it is being
 * constructed. The variable must therefore be set first. Tests of listeners, log and output folder
 * write no catalog, since a failed load still leaves a usable adapter.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "CatalogFixture.h"
#include "UnitPfDataAdapter.h"

namespace {

// Two categories; the second's profile is missing unless complete is set.
void WriteCatalog(const CatalogFixture& f, bool complete) {
    f.ProfileFile(QStringLiteral("profiles/p1.xml"), QStringLiteral("P1"), {});
    if (complete)
        f.ProfileFile(QStringLiteral("profiles/p2.xml"), QStringLiteral("P2"), {});
    // general.xml names both profiles in either case, so without complete the second category
    // refers to a file that does not exist.
    f.General(QStringLiteral("<category name=\"one\" icon=\"0\" viewname=\"第一\">"
                             "<profile href=\"profiles/p1.xml\"/></category>"
                             "<category name=\"two\" icon=\"1\" viewname=\"第 二\">"
                             "<profile href=\"profiles/p2.xml\"/></category>"));
}

class Adapter : public ::testing::Test {
protected:
    CatalogFixture f;
};

TEST_F(Adapter, ReadsTheCatalogOfTheDataFolder) {
    WriteCatalog(f, true);
    // Declared before the adapter, so the variable is in place for its constructor and is restored
    // only after the adapter is gone.
    const ScopedEnv env("RMCONV_DATA_DIR", f.AppFolder());
    TPfDataAdapter a;
    EXPECT_TRUE(a.Loaded) << a.LoadError.toStdString();
    EXPECT_EQ(a.AppFolder, f.AppFolder());
    EXPECT_EQ(a.LibFolderName, "LibAV");
    EXPECT_EQ(a.CurrentItem, nullptr);
    EXPECT_EQ(a.CurrentProfile, nullptr);

    const QStringList& entries = a.GetCatalogEntries();
    // An entry is name, icon and view name joined by commas. The second view name contains a space
    // and so comes out in quotes.
    EXPECT_EQ(entries,
              QStringList({QString::fromUtf8("one,0,第一"), QString::fromUtf8("two,1,\"第 二\"")}));
    // Compares addresses, not contents: a second call must return the same list, which keeps the
    // reference taken above valid.
    EXPECT_EQ(&a.GetCatalogEntries(), &entries) << "built once";

    TProfileList* two = a.GetProfiles(QStringLiteral("two"));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->at(0)->UniqueId, "P2");
    EXPECT_EQ(a.GetProfiles(QStringLiteral("Two")), nullptr) << "names match exactly";
}

TEST_F(Adapter, UnreadableCatalogKeepsWhatWasReadAndTheReason) {
    WriteCatalog(f, false);
    const ScopedEnv env("RMCONV_DATA_DIR", f.AppFolder());
    TPfDataAdapter a;
    EXPECT_FALSE(a.Loaded);
    EXPECT_TRUE(a.LoadError.contains(QStringLiteral("profiles/p2.xml")))
        << a.LoadError.toStdString();
    // Category "one" was complete before p2.xml failed, so it stays usable; "two" gets no entry.
    EXPECT_EQ(a.GetCatalogEntries().size(), 1);
    EXPECT_NE(a.GetProfiles(QStringLiteral("one")), nullptr);
}

TEST_F(Adapter, MissingCatalogIsReportedNotThrown) {
    const ScopedEnv env("RMCONV_DATA_DIR", f.AppFolder());
    TPfDataAdapter a;
    EXPECT_FALSE(a.Loaded);
    EXPECT_TRUE(a.LoadError.contains(QStringLiteral("general.xml")));
    EXPECT_TRUE(a.GetCatalogEntries().isEmpty());
}

TEST_F(Adapter, ListenersRunInSlotOrderReadingEachSlotAtItsTurn) {
    const ScopedEnv env("RMCONV_DATA_DIR", f.AppFolder());
    TPfDataAdapter a;
    QStringList calls;
    TProfile p;
    // Slots are filled in the order 5, 1, 3, 0 to show that the slot number decides, not the order
    // of adding. Slots 2 and 4 stay empty and are passed over.
    a.AddProfileListener(5, [&](TProfile*) { calls << "5"; });
    a.AddProfileListener(1, [&](TProfile* got) {
        EXPECT_EQ(a.CurrentProfile, got) << "set before the listeners run";
        calls << "1";
    });
    a.AddProfileListener(3, [&](TProfile*) {
        // Slot 3 has had its turn, so "3b" first runs in the next round, while slot 5 is still to
        // come and already gives "5b". This function goes on using its captures after its slot was
        // overwritten, so the adapter must keep a running listener alive until it returns.
        calls << "3";
        // Replacing its own slot and a later one while running.
        a.AddProfileListener(3, [&](TProfile*) { calls << "3b"; });
        a.AddProfileListener(5, [&](TProfile*) { calls << "5b"; });
    });
    a.AddProfileListener(0, [&](TProfile*) { calls << "0"; });
    a.SetCurrentProfile(&p);
    EXPECT_EQ(a.CurrentProfile, &p);
    EXPECT_EQ(calls, QStringList({"0", "1", "3", "5b"}));
    calls.clear();
    a.SetCurrentProfile(nullptr);
    EXPECT_EQ(calls, QStringList({"0", "1", "3b", "5b"}));
    // The last profile slot is 5.
    EXPECT_THROW(a.AddProfileListener(6, {}), std::out_of_range);

    TMediaInfo item;
    int seen = 0;
    // The outer call counts 1 here, then the nested change to nullptr runs both listeners, giving
    // 2 and 3, and the outer round goes on to slot 2, giving 4. The test for &item stops the
    // nested call from recursing again. The item stays null because the outer call does not set it
    // again afterwards.
    a.AddItemListener(0, [&](TMediaInfo* i) {
        ++seen;
        if (i == &item)
            a.SetCurrentItem(nullptr); // a listener may change the item again
    });
    a.AddItemListener(2, [&](TMediaInfo*) { ++seen; });
    a.SetCurrentItem(&item);
    EXPECT_EQ(a.CurrentItem, nullptr);
    EXPECT_EQ(seen, 4);
}

TEST_F(Adapter, LogLinesWaitForTheLogBoxAndArriveInOrder) {
    const ScopedEnv env("RMCONV_DATA_DIR", f.AppFolder());
    TPfDataAdapter a;
    QStringList box;
    // The first function appends a line and the second replaces the whole text; the "=" shows
    // which one was called.
    const TLogBox logBox{[&](const QString& line) { box << line; },
                         [&](const QString& text) { box = QStringList{"=" + text}; }};
    a.Log(QStringLiteral("dropped"));
    // Setting the text discards the lines held so far, so "dropped" never reaches the box. The
    // empty line added below is a line like the others and must arrive.
    a.SetLogText(QStringLiteral("start"));
    a.Log(QStringLiteral("a"));
    a.Log(QString());
    EXPECT_TRUE(box.isEmpty());
    a.AttachLogBox(logBox);
    EXPECT_EQ(box, QStringList({"=start", "a", ""}));
    a.Log(QStringLiteral("b"));
    EXPECT_EQ(box.back(), "b");
    a.SetLogText(QStringLiteral("new"));
    EXPECT_EQ(box, QStringList({"=new"}));
}

TEST_F(Adapter, OutputFolderIsCreatedWithEveryMissingLevel) {
    // The expected default folder lies under HOME, so HOME and the configuration folder are both
    // moved into the temporary folder; the user's own folders stay untouched and can't change the
    // result.
    const ScopedEnv home("HOME", f.AppFolder() + "home");
    const ScopedEnv config("XDG_CONFIG_HOME", f.AppFolder() + "config");
    const ScopedEnv data("RMCONV_DATA_DIR", f.AppFolder());
    TPfDataAdapter a;
    EXPECT_EQ(a.OutputFolder, f.AppFolder() + "home/Documents/Video Converter");
    EXPECT_TRUE(a.EnsureOutputFolder());
    EXPECT_TRUE(QFileInfo(a.OutputFolder).isDir());

    // A plain file stands where a parent folder would be needed, so "file/out" cannot be created.
    f.Write("file", "x");
    QStringList box;
    a.AttachLogBox({[&](const QString& line) { box << line; }, {}});
    a.SetOutputFolder(f.AppFolder() + "file/out");
    EXPECT_FALSE(a.EnsureOutputFolder());
    // Exactly one line also means that the missing catalog of this folder put nothing in the log.
    ASSERT_EQ(box.size(), 1);
    EXPECT_TRUE(box[0].startsWith("***")) << box[0].toStdString();
}

} // namespace
