// The catalog reader against small generated catalogs: the reading rules,
// the override rules, and the failures that stop a read.
#include <gtest/gtest.h>

#include "CatalogFixture.h"
#include "UnitPfDataService.h"

namespace {

// Both are relative to something: Folder to the service's application folder, Root to Folder. The
// slash at the end of Folder belongs to the value, and a raw write to the same file spells the
// path as Profile/general.xml.
const QString Folder = QStringLiteral("Profile/");
const QString Root = QStringLiteral("general.xml");

// The literals are UTF-8 bytes, so they go through fromUtf8; expected lists with Chinese entries
// then compare character by character with what the reader returned.
QStringList L(std::initializer_list<const char*> items) {
    QStringList l;
    for (const char* i : items)
        l << QString::fromUtf8(i);
    return l;
}

// h264-like codec file with every parameter, and one with only a codec.
void WriteCodecFiles(const CatalogFixture& f) {
    // In items and item_data, entries pair up by position: the first size is shown as 原始尺寸 and
    // stands for the value ignore_me. The element's text is the chosen value, not the shown form.
    // Bit rate and level have no item_data, so there is no second list to expect for them. The
    // last two elements cover a flag that is set and one that is present without text.
    f.VideoCodecFile(
        QStringLiteral("vcodec/full.xml"),
        QStringLiteral(
            "<codec>libx264</codec>"
            "<size items=\"原始尺寸,320x240\" item_data=\"ignore_me,320x240\">ignore_me</size>"
            "<bitrate items=\"256K,768K\">768K</bitrate>"
            "<frame_rate items=\"原始帧率,25\" item_data=\"ignore_me,25\">25</frame_rate>"
            "<zoom items=\"拉伸\" item_data=\"stretch\">stretch</zoom>"
            "<aspect items=\"自动,4:3\" item_data=\"ignore_me,4:3\">4:3</aspect>"
            "<level items=\"3.0,3.1\">3.1</level>"
            "<same_quality>1</same_quality><pass></pass>"));
    // Only the codec element is required of a codec file. This one leaves out every other
    // parameter, so tests can tell an absent list from an empty one and can override a parameter
    // that has no base value.
    f.VideoCodecFile(QStringLiteral("vcodec/bare.xml"), QStringLiteral("<codec>mpeg4</codec>"));
    f.AudioCodecFile(
        QStringLiteral("acodec/full.xml"),
        QStringLiteral("<codec>aac</codec>"
                       "<bitrate items=\"64K,128K\">128K</bitrate>"
                       "<sample_rate items=\"44100,48000\">44100</sample_rate>"
                       "<channels items=\"单声道,立体声\" item_data=\"1,2\">2</channels>"
                       "<cbrorvbr items=\"CBR,VBR\">CBR</cbrorvbr>"
                       "<vbrquality items=\"0,2\">2</vbrquality>"));
}

// The read fails with a message holding part.
void ExpectLoadError(TPfDataService& s, const char* part) {
    // Returning from LoadCatalog counts as a failure whatever it returns, false included. Only a
    // CatalogError is caught; another exception type leaves the helper and fails the test in
    // gtest.
    try {
        s.LoadCatalog(Folder, Root);
        ADD_FAILURE() << "read as a success";
    } catch (const CatalogError& e) {
        // The match is on a part of the message, so a case can pin the file and the missing name
        // without fixing the whole wording. The full message is printed when the part is not
        // found.
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8(part))) << e.Message().toStdString();
    }
}

class CatalogReader : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so files that one test writes or overwrites
    // never reach the next one. The codec files are written here so that a test needs to add just
    // its profiles and its general.xml.
    void SetUp() override { WriteCodecFiles(f); }

    // Reads a catalog of one category holding one profile whose codec
    // containers are rest; returns that profile.
    const TProfile& ReadOne(const QString& rest) {
        // The returned reference points into the data held by service, so it is good only while
        // service lives and is not loaded again. The profile file is written before the load
        // because the reader opens it while following the href. The checks are EXPECT, since the
        // ASSERT macros return without a value and cannot be used in a function that returns a
        // reference.
        f.ProfileFile(QStringLiteral("profiles/p.xml"), QStringLiteral("P1"), rest);
        f.General(QStringLiteral("<category name=\"c\" icon=\"0\" viewname=\"类\">"
                                 "<profile href=\"profiles/p.xml\"/></category>"));
        EXPECT_TRUE(service.LoadCatalog(Folder, Root));
        const TCategoryList& cats = service.General().Categories;
        EXPECT_EQ(cats.Count(), 1);
        EXPECT_EQ(cats.Category(0).Profiles.size(), 1u);
        return *cats.Category(0).Profiles.at(0);
    }

    // The order of these two members matters: members are initialised in the order of declaration,
    // and service takes its folder from f. Swapped, AppFolder would be called on a fixture that is
    // not yet constructed. The service exists before SetUp writes anything, which is fine because
    // the files are read in LoadCatalog.
    CatalogFixture f;
    TPfDataService service{f.AppFolder()};
};

TEST_F(CatalogReader, ReadsProfileAndCodecFilesWithoutOverrides) {
    // The names in the ref elements are what default refers to, and the hrefs are relative to the
    // profile folder, not to the folder of the profile file: profiles/p.xml reaches
    // vcodec/full.xml without a step up.
    const TProfile& p = ReadOne(QStringLiteral(
        "<vcodec default=\"H.264\"><ref name=\"H.264\" href=\"vcodec/full.xml\"/></vcodec>"
        "<acodec default=\"AAC\"><ref name=\"AAC\" href=\"acodec/full.xml\"/></acodec>"));
    EXPECT_EQ(service.General().Name, "test");
    EXPECT_EQ(p.UniqueId, "P1");
    EXPECT_EQ(p.FullName, QString::fromUtf8("P1 视频"));
    EXPECT_EQ(p.Extensions, L({"mp4", "mkv"}));
    EXPECT_EQ(p.ExtName, "mp4");
    EXPECT_EQ(p.DefaultVCodec, "H.264");
    // No metadata element was given, so the pointer stays null; a container test below gives an
    // empty element and gets an object.
    EXPECT_EQ(p.Metadata, nullptr);

    const TVideoCodc& v = *p.VideoCodecs.at(0);
    EXPECT_EQ(v.Name, "H.264");
    EXPECT_EQ(v.Codec, "libx264");
    // The lists are optional values. Comparing one with a plain list succeeds only if it holds a
    // value, so these lines also prove that the list was read at all.
    EXPECT_EQ(v.SizeItems, L({"原始尺寸", "320x240"}));
    EXPECT_EQ(v.SizeItemData, L({"ignore_me", "320x240"}));
    EXPECT_EQ(v.Size, "ignore_me");
    // Without an override in the reference, the codec file's text goes to both the current value
    // and the default. The override test shows the difference: there the default ends up empty.
    EXPECT_EQ(v.DefaultSize, "ignore_me");
    EXPECT_EQ(v.BitrateItems, L({"256K", "768K"}));
    EXPECT_EQ(v.Bitrate, "768K");
    EXPECT_EQ(v.DefaultBitrate, "768K");
    EXPECT_EQ(v.FrameRateItemData, L({"ignore_me", "25"}));
    EXPECT_EQ(v.FrameRate, "25");
    EXPECT_EQ(v.DefaultFrameRate, "25");
    EXPECT_EQ(v.ZoomItemData, L({"stretch"}));
    EXPECT_EQ(v.Zoom, "stretch");
    EXPECT_EQ(v.AspectItems, L({"自动", "4:3"}));
    EXPECT_EQ(v.DefaultAspect, "4:3");
    EXPECT_TRUE(v.Aspect.isEmpty()) << "an item's aspect starts empty";
    EXPECT_EQ(v.LevelItems, L({"3.0", "3.1"}));
    EXPECT_EQ(v.Level, "3.1");
    EXPECT_TRUE(v.SameQuality);
    // A flag is not set by the mere presence of its element: same_quality holds 1 and reads true,
    // pass has no text and reads false.
    EXPECT_FALSE(v.Pass) << "present but empty";

    const TAudioCodc& a = *p.AudioCodecs.at(0);
    EXPECT_EQ(a.Codec, "aac");
    EXPECT_EQ(a.Bitrate, "128K");
    EXPECT_EQ(a.DefaultBitrate, "128K");
    EXPECT_EQ(a.SampleRateItems, L({"44100", "48000"}));
    EXPECT_EQ(a.DefaultSampleRate, "44100");
    EXPECT_EQ(a.ChannelsItems, L({"单声道", "立体声"}));
    EXPECT_EQ(a.ChannelsItemData, L({"1", "2"}));
    EXPECT_EQ(a.Channels, "2");
    EXPECT_EQ(a.DefaultChannels, "2");
    EXPECT_EQ(a.CbrOrVbr, "CBR");
    EXPECT_EQ(a.VbrQualityItems, L({"0", "2"}));
}

TEST_F(CatalogReader, OverridesReplaceListsOnlyWhenTheyCarryThem) {
    // Three references to two codec files, each with other overrides. A replaces the codec and
    // whole lists, B changes values while the value lists stay, and C sets a parameter its file
    // lacks. A and B share full.xml, so B also shows that the overrides of A do not leak into the
    // next reference.
    const TProfile& p = ReadOne(QStringLiteral(
        "<vcodec default=\"A\">"
        // size with both lists, frame rate with items only, bit rate with items
        "<ref name=\"A\" href=\"vcodec/full.xml\"><codec>libxvid</codec>"
        "<size items=\"1280x720\" item_data=\"1280x720\">1280x720</size>"
        "<frame_rate items=\"15\">15</frame_rate>"
        "<bitrate items=\"3000K\">3000K</bitrate></ref>"
        // size with items only, bit rate without items
        "<ref name=\"B\" href=\"vcodec/full.xml\"><size items=\"640x480\">640x480</size>"
        "<bitrate>256K</bitrate></ref>"
        // overrides of parameters the codec file does not have
        "<ref name=\"C\" href=\"vcodec/bare.xml\"><size>352x288</size></ref>"
        "</vcodec>"
        "<acodec default=\"AAC\"><ref name=\"AAC\" href=\"acodec/full.xml\">"
        "<sample_rate items=\"22050\">22050</sample_rate><bitrate>64K</bitrate></ref></acodec>"));
    // Fatal on purpose: the lines below index all three entries with operator[], which does not
    // check the range.
    ASSERT_EQ(p.VideoCodecs.size(), 3u);

    const TVideoCodc& a = *p.VideoCodecs[0];
    EXPECT_EQ(a.Codec, "libxvid");
    EXPECT_EQ(a.SizeItems, L({"1280x720"}));
    EXPECT_EQ(a.SizeItemData, L({"1280x720"}));
    EXPECT_EQ(a.Size, "1280x720");
    // An override sets the value but leaves no default behind. The codec file alone would have
    // given ignore_me here, as the test without overrides shows.
    EXPECT_TRUE(a.DefaultSize.isEmpty());
    // The value list is replaced only by an item_data of the override. This one has items="15"
    // alone, so the list still reads ignore_me,25 while the chosen rate becomes 15. The value
    // therefore need not be a member of the list after an override.
    EXPECT_EQ(a.FrameRateItemData, L({"ignore_me", "25"})) << "items without item_data";
    EXPECT_EQ(a.FrameRate, "15");
    EXPECT_TRUE(a.DefaultFrameRate.isEmpty());
    EXPECT_EQ(a.BitrateItems, L({"3000K"}));
    EXPECT_EQ(a.Bitrate, "3000K");
    EXPECT_TRUE(a.DefaultBitrate.isEmpty());

    const TVideoCodc& b = *p.VideoCodecs[1];
    EXPECT_EQ(b.Codec, "libx264");
    // The same rule for the size: items="640x480" comes without item_data, so the values of the
    // codec file stay and just the chosen size changes.
    EXPECT_EQ(b.SizeItemData, L({"ignore_me", "320x240"}));
    EXPECT_EQ(b.Size, "640x480");
    EXPECT_TRUE(b.DefaultSize.isEmpty());
    // An override without items keeps the list and moves the choice within it: from 768K, the text
    // in full.xml, to 256K.
    EXPECT_EQ(b.BitrateItems, L({"256K", "768K"}));
    EXPECT_EQ(b.Bitrate, "256K");
    EXPECT_TRUE(b.DefaultBitrate.isEmpty());
    EXPECT_EQ(b.FrameRate, "25") << "no override: the codec file's value";

    const TVideoCodc& c = *p.VideoCodecs[2];
    // A bare text override gives the value but creates no list. Users of these fields have to test
    // for a value before they read a list.
    EXPECT_FALSE(c.SizeItems.has_value());
    EXPECT_EQ(c.Size, "352x288");
    EXPECT_FALSE(c.BitrateItems.has_value()) << "absent, not empty";
    EXPECT_FALSE(c.FrameRateItemData.has_value());
    EXPECT_TRUE(c.Bitrate.isEmpty());
    EXPECT_FALSE(c.SameQuality);

    const TAudioCodc& au = *p.AudioCodecs[0];
    EXPECT_EQ(au.SampleRateItems, L({"22050"}));
    EXPECT_EQ(au.SampleRate, "22050");
    EXPECT_TRUE(au.DefaultSampleRate.isEmpty());
    // Audio follows the video rules: the sample rate carried items and replaced its list, the bit
    // rate carried none and kept 64K,128K with 64K chosen.
    EXPECT_EQ(au.BitrateItems, L({"64K", "128K"}));
    EXPECT_EQ(au.Bitrate, "64K");
}

TEST_F(CatalogReader, ProfileWithoutCodecsAndCommentsInContainers) {
    // There is no vcodec container at all here, which is no error: the list and the default name
    // just stay empty. In the audio container the comment node stands beside the one ref, and a
    // reader that took each child node for a reference would stop at it.
    const TProfile& p = ReadOne(QStringLiteral("<acodec default=\"AAC\"><!-- the one choice "
                                               "--><ref name=\"AAC\" href=\"acodec\\full.xml\"/>"
                                               "</acodec><metadata/>"));
    EXPECT_TRUE(p.VideoCodecs.empty());
    EXPECT_TRUE(p.DefaultVCodec.isEmpty());
    ASSERT_EQ(p.AudioCodecs.size(), 1u) << "a comment is not an entry; \\ reads as /";
    EXPECT_NE(p.Metadata, nullptr);
}

TEST_F(CatalogReader, EmptyAndDuplicateCategoriesAreAllRegistered) {
    // The empty last argument gives a profile without any codec container.
    f.ProfileFile(QStringLiteral("profiles/p.xml"), QStringLiteral("P1"), {});
    f.General(QStringLiteral("<category name=\"dup\" icon=\"0\" viewname=\"一\"/>"
                             "<category name=\"dup\" icon=\"1\" viewname=\"二\">"
                             "<profile href=\"profiles/p.xml\"/></category>"));
    ASSERT_TRUE(service.LoadCatalog(Folder, Root));
    const TCategoryList& cats = service.General().Categories;
    ASSERT_EQ(cats.Count(), 2);
    EXPECT_TRUE(cats.Category(0).Profiles.empty());
    EXPECT_EQ(cats.Category(1).Profiles.size(), 1u);
    // The two categories have the same name, so the test compares addresses: only that tells which
    // of them the lookup returned.
    EXPECT_EQ(cats.Find(QStringLiteral("dup")), &cats.Category(0)) << "lookups find the first";
    // An unknown name gives a null pointer, which callers have to check before use.
    EXPECT_EQ(cats.Find(QStringLiteral("none")), nullptr);
}

// Every fault stops the read with a message naming the file; the category
// before the faulty one stays, the faulty one is not registered.
TEST_F(CatalogReader, FirstFailureStopsTheReadAndKeepsEarlierCategories) {
    struct Case {
        const char* what;
        const char* profile; // the faulty category's profile file, after ext_name
        const char* href;    // its reference in general.xml
        const char* message; // part of the error
    };
    // In the first four rows the reference in general.xml is the fault and the profile text is
    // unused. In the others the href is profiles/bad.xml and the fault lies in that file or in a
    // codec file it names, so the expected message names the file where the fault is, not the one
    // the read began with. The note element lacks both name and href; the error is about href, so
    // that attribute is asked for first.
    const Case cases[] = {
        {"missing profile file", "", "profiles/none.xml", "profiles/none.xml"},
        {"outside the profile folder", "", "../../etc/passwd", "outside the profile folder"},
        {"absolute reference", "", "/etc/passwd", "outside the profile folder"},
        {"empty reference", "", "", "empty file reference"},
        {"missing codec file",
         "<vcodec default=\"X\"><ref name=\"X\" href=\"vcodec/none.xml\"/></vcodec>",
         "profiles/bad.xml", "vcodec/none.xml"},
        {"codec file without codec",
         "<vcodec default=\"X\"><ref name=\"X\" href=\"vcodec/nocodec.xml\"/></vcodec>",
         "profiles/bad.xml", "vcodec/nocodec.xml: missing element \"codec\""},
        {"reference without name", "<acodec default=\"X\"><ref href=\"acodec/full.xml\"/></acodec>",
         "profiles/bad.xml", "profiles/bad.xml: missing attribute \"name\""},
        {"unknown element in a container", "<vcodec default=\"X\"><note>x</note></vcodec>",
         "profiles/bad.xml", "missing attribute \"href\" of \"note\""},
        {"container without default", "<vcodec><ref name=\"X\" href=\"vcodec/bare.xml\"/></vcodec>",
         "profiles/bad.xml", "missing attribute \"default\""},
        {"size without item_data",
         "<vcodec default=\"X\"><ref name=\"X\" href=\"vcodec/halfsize.xml\"/></vcodec>",
         "profiles/bad.xml", "vcodec/halfsize.xml: missing attribute \"item_data\""},
    };
    f.VideoCodecFile(QStringLiteral("vcodec/nocodec.xml"), QStringLiteral("<size/>"));
    // items alone is an error for the size in a codec file, although the same form is accepted as
    // an override in a reference.
    f.VideoCodecFile(QStringLiteral("vcodec/halfsize.xml"),
                     QStringLiteral("<codec>mpeg4</codec><size items=\"a\">a</size>"));
    f.ProfileFile(QStringLiteral("profiles/good.xml"), QStringLiteral("P1"), {});
    // Each round overwrites bad.xml and general.xml, while good.xml and the codec files stay as
    // written above.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.ProfileFile(QStringLiteral("profiles/bad.xml"), QStringLiteral("P2"),
                      QString::fromUtf8(c.profile));
        // The bad category first lists a good profile and then the faulty one, so it is partly
        // read when the error comes. The category after it is valid. A count of one afterwards
        // thus proves two things: the partly read category was dropped and the read did not go on.
        f.General(QStringLiteral("<category name=\"ok\" icon=\"0\" viewname=\"好\">"
                                 "<profile href=\"profiles/good.xml\"/></category>"
                                 "<category name=\"bad\" icon=\"1\" viewname=\"坏\">"
                                 "<profile href=\"profiles/good.xml\"/><profile href=\"%1\"/>"
                                 "</category>"
                                 "<category name=\"later\" icon=\"2\" viewname=\"后\"/>")
                      .arg(QString::fromUtf8(c.href)));
        // A new service for each case, so that the count below holds just the categories of this
        // read. The exception leaves the object usable, and its General can still be asked.
        TPfDataService s(f.AppFolder());
        ExpectLoadError(s, c.message);
        // Fatal, because Name(0) on the next line needs a category to be there.
        ASSERT_EQ(s.General().Categories.Count(), 1);
        EXPECT_EQ(s.General().Categories.Name(0), "ok");
    }
}

TEST_F(CatalogReader, MalformedOrIncompleteCatalogFileIsAnError) {
    struct Case {
        const char* what;
        const char* text;
        const char* message;
    };
    // Here text is the whole of general.xml. The first row ends with two elements still open, and
    // the parser's complaint has to carry the line. The third has a valid empty catalog, which
    // leaves the missing name as the only fault. For the empty file just the file name is required
    // in the message.
    const Case cases[] = {
        {"not well-formed", "<catalog_file><name>x</name><catalog>", "general.xml: line"},
        {"no catalog element", "<catalog_file><name>x</name></catalog_file>",
         "missing element \"catalog\""},
        {"no name element", "<catalog_file><catalog/></catalog_file>", "missing element \"name\""},
        {"category without icon",
         "<catalog_file><name>x</name><catalog><category name=\"a\" viewname=\"v\"/></catalog>"
         "</catalog_file>",
         "missing attribute \"icon\""},
        {"empty file", "", "general.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written raw instead of through General, which takes only the category elements and so
        // could not produce a broken frame around them.
        f.Write(QStringLiteral("Profile/general.xml"), QString::fromUtf8(c.text));
        TPfDataService s(f.AppFolder());
        ExpectLoadError(s, c.message);
        EXPECT_EQ(s.General().Categories.Count(), 0);
    }
}

// The English forms stand beside the Chinese texts: each language reads its
// own, a text without an English form stays Chinese, the values stay the same.
TEST_F(CatalogReader, EachLanguageReadsItsOwnTexts) {
    // The size has items_en and the aspect has none, so in English one list changes and the other
    // falls back to Chinese.
    f.VideoCodecFile(QStringLiteral("vcodec/en.xml"),
                     QStringLiteral("<codec>libx264</codec>"
                                    "<size items=\"原始尺寸,320x240\" items_en=\"Original,320x240\" "
                                    "item_data=\"ignore_me,320x240\">ignore_me</size>"
                                    "<aspect items=\"自动,4:3\" item_data=\"ignore_me,4:3\">ignore_me</aspect>"));
    // Written with Xml, as the en attribute on full_name has to be set by hand. The frame rate is
    // missing from en.xml and comes whole from the override, which shows that items_en is honoured
    // in a reference too, and that an override with lists can supply a parameter the codec file
    // lacks.
    f.Xml(QStringLiteral("profiles/p.xml"),
          QStringLiteral("<profile unique_id=\"P1\"><name>MP4</name>"
                         "<full_name en=\"MP4 video\">MP4 视频</full_name><desc>说明</desc><icon>mp4</icon>"
                         "<catalog>c</catalog><ext_name items=\"mp4\">mp4</ext_name>"
                         "<vcodec default=\"H.264\"><ref name=\"H.264\" href=\"vcodec/en.xml\">"
                         "<frame_rate items=\"原始帧率,25\" items_en=\"Original,25\" "
                         "item_data=\"ignore_me,25\">25</frame_rate></ref></vcodec></profile>"));
    f.General(QStringLiteral("<category name=\"c\" icon=\"0\" viewname=\"常用视频\" viewname_en=\"Common video\">"
                             "<profile href=\"profiles/p.xml\"/></category>"
                             "<category name=\"d\" icon=\"1\" viewname=\"光盘格式\"/>"));
    // The ten texts per language follow the order in which the loop gathers them. In the English
    // row 光盘格式, 说明 and 自动 are the three without an English form.
    const struct {
        TCatalogLanguage language;
        QStringList shown; // categories, full name, description, sizes, aspects, frame rates
    } cases[] = {
        {TCatalogLanguage::Chinese,
         L({"常用视频", "光盘格式", "MP4 视频", "说明", "原始尺寸", "320x240", "自动", "4:3", "原始帧率", "25"})},
        {TCatalogLanguage::English,
         L({"Common video", "光盘格式", "MP4 video", "说明", "Original", "320x240", "自动", "4:3",
            "Original", "25"})},
    };
    for (const auto& c : cases) {
        // The language is fixed when the service is constructed, so each round needs its own
        // service; the fixture's member is not used here.
        TPfDataService s(f.AppFolder(), c.language);
        ASSERT_TRUE(s.LoadCatalog(Folder, Root));
        const TCategoryList& cats = s.General().Categories;
        const TProfile& p = *cats.Category(0).Profiles.at(0);
        const TVideoCodc& v = *p.VideoCodecs.at(0);
        QStringList shown{cats.Category(0).ViewName, cats.Category(1).ViewName, p.FullName, p.Desc};
        // The lists are dereferenced without a test, which holds because the codec file gives the
        // sizes and aspects and the override gives the frame rates.
        shown << *v.SizeItems << *v.AspectItems << *v.FrameRateItems;
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(cats.Category(0).Name, "c");
        EXPECT_EQ(p.Name, "MP4");
        // Values are what the rest of the program works with, so they must not depend on the
        // language: ignore_me stays the first entry whether it is shown as 原始尺寸 or Original.
        EXPECT_EQ(*v.SizeItemData, L({"ignore_me", "320x240"}));
        EXPECT_EQ(*v.FrameRateItemData, L({"ignore_me", "25"}));
        EXPECT_EQ(v.FrameRate, "25");
    }
}

TEST_F(CatalogReader, HugeFileIsRefused) {
    // The document is well-formed and complete, so nothing but its length can stop the read. The
    // name alone has 2 * 1024 * 1024 = 2097152 characters. That puts the limit somewhere below
    // this size without pinning its exact value.
    f.Write(QStringLiteral("Profile/general.xml"),
            QStringLiteral("<catalog_file><name>%1</name><catalog/></catalog_file>")
                .arg(QString(2 * 1024 * 1024, u'x')));
    ExpectLoadError(service, "general.xml: file too large");
}

} // namespace
