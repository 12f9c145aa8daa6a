// The catalog that ships with the program, as laid into the build's
// application folder, checked against the media libraries of this system.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>

#include "TestSupport.h"
#include "UnitPfCatalogCheck.h"
#include "UnitPfDataAdapter.h"

namespace {

TEST(ShippedCatalog, LoadsFromTheProgramFolderWithNineCategories) {
    // The variable would redirect the application folder. It is cleared before the adapter is
    // constructed, as the constructor already loads the catalog.
    qunsetenv("RMCONV_DATA_DIR");
    TPfDataAdapter a;
    ASSERT_TRUE(a.Loaded) << a.LoadError.toStdString();
    // On Linux /proc/self/exe links to the running program, so the folder expected is the one of
    // the test binary, with the slash the adapter adds.
    EXPECT_EQ(a.AppFolder,
              QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath() + u'/');
    // One entry per category in catalog order: name, icon index and shown name as comma text. The
    // icon indexes run from 0 to 8.
    const QStringList expected = {
        "common,0,常用视频", "hd,1,高清视频",    "web,2,网络视频",
        "mobile,3,手机视频", "apple,4,苹果设备", "android,5,安卓设备",
        "disc,6,光盘格式",   "audio,7,音频格式", "other,8,其他格式",
    };
    EXPECT_EQ(a.GetCatalogEntries(), expected);

    // The names the option builder recognises.
    QStringList names;
    // Each combination is profile name, reference name and encoder, such as MP4/H.264/libx264.
    // Renaming any of the three in the catalog breaks the match.
    for (const char* c : {"common", "disc"})
        for (const auto& p : *a.GetProfiles(c))
            for (const auto& v : p->VideoCodecs)
                names << p->Name + "/" + v->Name + "/" + v->Codec;
    for (const char* n :
         {"DivX/MPEG-4/mpeg4", "MPEG-1/MPEG-1/mpeg1video", "MPEG-2/MPEG-2/mpeg2video",
          "MP4/H.264/libx264", "VCD/NTSC/mpeg1video", "DVD/PAL/mpeg2video"})
        EXPECT_TRUE(names.contains(n)) << n;

    // The pictures the workspace shows: the profile pictures and one per
    // category icon index.
    QStringList pictures = {"mp4.png", "mp4.jpg"};
    for (int i = 0; i < 9; ++i)
        pictures << QStringLiteral("category%1.png").arg(i);
    // QFileInfo gives size 0 for a file that does not exist, so one comparison catches both a
    // missing and an empty picture.
    for (const QString& picture : pictures)
        EXPECT_TRUE(QFileInfo(a.AppFolder + "Resource/" + picture).size() > 0)
            << picture.toStdString();

    for (const auto& p : *a.GetProfiles("audio")) {
        EXPECT_TRUE(p->VideoCodecs.empty()) << p->UniqueId.toStdString();
        EXPECT_NE(p->Metadata, nullptr) << p->UniqueId.toStdString();
    }
}

TEST(ShippedCatalog, PassesTheSelfCheckAgainstTheLoadedLibraries) {
    // The engine comes first, since the probe's answers about encoders and muxers are to come from
    // the loaded libraries.
    testsupport::LoadEngine();
    qunsetenv("RMCONV_DATA_DIR");
    TPfDataAdapter a;
    ASSERT_TRUE(a.Loaded) << a.LoadError.toStdString();
    const QStringList faults = CheckCatalog(a.Service->General(), LibraryProbe());
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// Read in English, the catalog shows no Chinese at all and still passes the
// self-check (its display lists keep the lengths of their value lists).
TEST(ShippedCatalog, InEnglishShowsNoChineseText) {
    testsupport::LoadEngine();
    qunsetenv("RMCONV_DATA_DIR");
    // The language is a static member read when an adapter is constructed. It is set back at once,
    // before the ASSERT, because a failing ASSERT leaves the function and later tests in the same
    // process would then read in English.
    TPfDataAdapter::Language = TCatalogLanguage::English;
    TPfDataAdapter a;
    TPfDataAdapter::Language = TCatalogLanguage::Chinese;
    ASSERT_TRUE(a.Loaded) << a.LoadError.toStdString();
    const QRegularExpression chinese(QStringLiteral("\\p{Han}"));
    QStringList shown;
    const TCategoryList& categories = a.Service->General().Categories;
    for (int i = 0; i < categories.Count(); ++i) {
        const TProfileAdp& category = categories.Category(i);
        shown << category.ViewName;
        for (const auto& p : category.Profiles) {
            shown << p->FullName << p->Desc;
            // Only lists with words in them are gathered. A parameter that a codec lacks has no
            // list and adds nothing.
            for (const auto& v : p->VideoCodecs)
                for (const TOptionalList& list : {v->SizeItems, v->FrameRateItems, v->ZoomItems, v->AspectItems})
                    shown << list.value_or(QStringList());
            for (const auto& au : p->AudioCodecs)
                shown << au->ChannelsItems.value_or(QStringList());
        }
    }
    // Guards the next check, which would pass on an empty list if nothing had been gathered.
    EXPECT_GT(shown.size(), 100);
    const QStringList untranslated = shown.filter(chinese);
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join('\n').toStdString();
    const QStringList faults = CheckCatalog(a.Service->General(), LibraryProbe());
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// Builds a catalog in memory with one fault per rule and looks for each of them in the joined
// report, so the check has to go on after the first fault. The audio codec is the counterpart
// without faults.
TEST(CatalogCheck, NamesEveryKindOfFault) {
    auto category = std::make_unique<TProfileAdp>();
    category->Name = "c";
    category->Icon = "9";
    auto p = std::make_unique<TProfile>();
    p->UniqueId = "P1";
    // Three extensions for three outcomes: mp4 has a muxer, xyz has none, and vcd is a disc target
    // that is exempt. The default mkv has a muxer but is missing from this list, which is its
    // fault.
    p->SetExtensions("mp4,xyz,vcd");
    p->ExtName = "mkv";
    p->DefaultVCodec = "Other";
    auto v = std::make_unique<TVideoCodc>();
    v->Name = "V";
    v->Codec = "nosuch";
    // Both lists have four entries, so the lengths agree and only the values are judged: ignore_me
    // and 320x240 pass, 321x240 has an odd width, and big is no size at all.
    v->SetSizeItems("a,b,c,d", "ignore_me,320x240,321x240,big");
    // A proper even size that is not among the four values above.
    v->Size = "640x480";
    // Two shown entries against one value: the lengths must agree, as entries are paired by
    // position.
    v->SetFrameRateItems("1,2", "1");
    // Ownership moves to the profile here and v is null afterwards, so all its settings come
    // before this line.
    p->VideoCodecs.push_back(std::move(v));
    auto au = std::make_unique<TAudioCodc>();
    au->Name = "A";
    au->Codec = "aac";
    p->DefaultACodec = "A";
    p->AudioCodecs.push_back(std::move(au));
    category->Profiles.push_back(std::move(p));
    TGeneral general;
    general.AddCategory("c", std::move(category));

    // A probe of two fixed functions, encoder first and extension second, makes the result
    // independent of the installed libraries.
    const TCatalogProbe probe{[](const QString& e) { return e == "aac"; },
                              [](const QString& x) { return x == "mp4" || x == "mkv"; }};
    const QString faults = CheckCatalog(general, probe).join('\n');
    for (const char* part : {"category c: icon \"9\"", "P1: default extension \"mkv\"",
                             "no muxer for the extension \"xyz\"", "default video codec \"Other\"",
                             "no encoder \"nosuch\"", "size \"321x240\" is not an even WxH",
                             "size \"big\"", "frame rate: display and value lists differ",
                             "size \"640x480\" is not one of its choices"})
        EXPECT_TRUE(faults.contains(part)) << part << "\n" << faults.toStdString();
    EXPECT_FALSE(faults.contains("vcd")) << "disc targets need no muxer";
    // aac is known to the probe and the default A exists, so a report that mentions audio would be
    // a false alarm.
    EXPECT_FALSE(faults.contains("audio")) << faults.toStdString();
}

} // namespace
