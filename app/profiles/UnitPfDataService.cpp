/*
 * Reads the catalog's XML files into the entity graph in one nested pass. LoadCatalog() walks the
 * categories of the main file, TCatalogReader builds each profile listed there, and each codec
 * reference in a profile opens a further file whose settings the reference may partly override.
 * TCatalogFolder resolves and parses all these files, and TShownText picks Chinese or English
 * texts. A missing required part raises CatalogError, which unwinds through unique_ptr owners, so
 * a half-read profile or category is freed and not added.
 */
#include "UnitPfDataService.h"

#include <memory>

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>

namespace {

// Catalog files are a few kilobytes; anything far larger is not one.
constexpr qint64 MaxFileSize = 1024 * 1024;

// The files of one catalog: every reference is resolved against its folder.
class TCatalogFolder {
public:
    explicit TCatalogFolder(const QString& folder) : base_(QDir::cleanPath(folder)) {}

    // The file that href names, with a root element; file gets its name for
    // later messages.
    QDomDocument Load(QString href, QString& file) const {
        // Backslashes are turned first, so that the path checks below and the messages see one
        // form: "a\b.xml" becomes "a/b.xml".
        href.replace(u'\\', u'/');
        file = href;
        if (href.isEmpty())
            throw CatalogError(QStringLiteral("empty file reference"));
        // cleanPath() folds ".." before the prefix test: with base "/app/Profile", "../x.xml"
        // becomes "/app/x.xml" and is refused. The "/" added to the base also refuses a sibling
        // such as "/app/Profile2/x.xml". An absolute href needs its own test, since joined to the
        // base it would look like a path inside it.
        const QString path = QDir::cleanPath(base_ + u'/' + href);
        if (QDir::isAbsolutePath(href) || !path.startsWith(base_ + u'/'))
            throw CatalogError(href + QStringLiteral(": reference outside the profile folder"));
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw CatalogError(href + QStringLiteral(": ") + f.errorString());
        // Checked before parsing, so an oversized file is not read into a document; exactly
        // 1048576 bytes still pass.
        if (f.size() > MaxFileSize)
            throw CatalogError(href + QStringLiteral(": file too large"));
        QDomDocument doc;
        QString error;
        int line = 0, column = 0;
        if (!doc.setContent(&f, &error, &line, &column))
            throw CatalogError(QStringLiteral("%1: line %2, column %3: %4")
                                   .arg(href)
                                   .arg(line)
                                   .arg(column)
                                   .arg(error));
        if (doc.documentElement().isNull())
            throw CatalogError(href + QStringLiteral(": no root element"));
        return doc;
    }

private:
    QString base_;
};

QDomElement Required(const QDomElement& parent, const QString& name, const QString& file) {
    const QDomElement e = parent.firstChildElement(name);
    if (e.isNull())
        throw CatalogError(QStringLiteral("%1: missing element \"%2\" in \"%3\"")
                               .arg(file, name, parent.tagName()));
    return e;
}

// Only absence is an error: an attribute that is present but empty is returned as an empty string.
QString Attribute(const QDomElement& e, const QString& name, const QString& file) {
    if (!e.hasAttribute(name))
        throw CatalogError(
            QStringLiteral("%1: missing attribute \"%2\" of \"%3\"").arg(file, name, e.tagName()));
    return e.attribute(name);
}

QString RequiredText(const QDomElement& parent, const QString& name, const QString& file) {
    return Required(parent, name, file).text();
}

// What the user is shown of a catalog node, in the catalog's language: the
// English form where the node has one.
class TShownText {
public:
    explicit TShownText(TCatalogLanguage language) : english_(language == TCatalogLanguage::English) {}

    // An element's text, or its "en" attribute.
    QString Text(const QDomElement& parent, const QString& name, const QString& file) const {
        // The element must exist even when its English attribute supplies the text.
        const QDomElement e = Required(parent, name, file);
        return english_ && e.hasAttribute(En) ? e.attribute(En) : e.text();
    }
    // The attribute name, or name + "_en" when the element carries that.
    QString AttributeName(const QDomElement& e, const QString& name) const {
        // For "items" in English this looks for "items_en". It returns the plain name when that is
        // absent, without checking that the plain one exists; that is left to the caller.
        const QString english = name + QStringLiteral("_") + En;
        return english_ && e.hasAttribute(english) ? english : name;
    }

private:
    inline static const QString En = QStringLiteral("en");
    bool english_;
};

// Every child element is one entry; comments and text between them are not.
template <class F> void ForEachChild(const QDomElement& container, F each) {
    for (QDomElement c = container.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        each(c);
}

// Pointers to a codec's setter members let TParam serve video and audio codecs alike: a pair takes
// display and value lists, a single list just the values.
template <class K> using PairSetter = void (K::*)(const QString&, const QString&);
template <class K> using ListSetter = void (K::*)(const QString&);

// A profile's reference to a codec file: the file's settings element and the
// reference's own elements, which override some of them.
struct TCodecSource {
    QDomElement ref;
    QDomDocument doc; // the codec file
    QDomElement settings;
    QString file;
    TShownText shown;

    QDomElement Override(const char* name) const {
        return ref.firstChildElement(QString::fromLatin1(name));
    }
    QDomElement Setting(const char* name) const {
        return settings.firstChildElement(QString::fromLatin1(name));
    }
};

// Fixed makes TParam ignore an element of that name in the reference, so the codec file alone
// decides.
enum TOverride { CanOverride, Fixed };

// One parameter of a codec, its lists "items" only or "items" and
// "item_data". With an override in the reference: its lists when it carries
// them, else the codec file's; its text is the current value and the default
// stays empty. Without one, the codec file gives lists, default and current
// value; a parameter neither has stays absent.
template <class K> struct TParam {
    K& codec;
    const TCodecSource& src;

    void Pair(const char* name, TOverride overridable, PairSetter<K> set, QString& current,
              QString* deflt = nullptr) const {
        const QDomElement o = overridable == CanOverride ? src.Override(name) : QDomElement();
        const QDomElement s = src.Setting(name);
        const QString items = QStringLiteral("items"), itemData = QStringLiteral("item_data");
        if (!o.isNull()) {
            // Both lists must come from the same element, because a display entry belongs to the
            // value at the same position; an override with items but no item_data therefore takes
            // both from the codec file. Only the display list has an English form. With no codec
            // setting either, no list is set and the override's text still becomes current.
            if (o.hasAttribute(items) && o.hasAttribute(itemData))
                (codec.*set)(o.attribute(src.shown.AttributeName(o, items)), o.attribute(itemData));
            else if (!s.isNull())
                (codec.*set)(Attribute(s, src.shown.AttributeName(s, items), src.file),
                             Attribute(s, itemData, src.file));
            // deflt is left alone here: with 25 in the codec file and 30 in the reference, current
            // becomes 30 and the default stays empty.
            current = o.text();
        } else if (!s.isNull()) {
            (codec.*set)(Attribute(s, src.shown.AttributeName(s, items), src.file),
                         Attribute(s, itemData, src.file));
            SetFromCodecFile(s, current, deflt);
        }
    }

    // Works like Pair() for a parameter with a single list, which is read from plain "items"
    // whatever the language.
    void List(const char* name, TOverride overridable, ListSetter<K> set, QString& current,
              QString* deflt = nullptr) const {
        const QDomElement o = overridable == CanOverride ? src.Override(name) : QDomElement();
        const QDomElement s = src.Setting(name);
        const QString items = QStringLiteral("items");
        if (!o.isNull()) {
            if (o.hasAttribute(items))
                (codec.*set)(o.attribute(items));
            else if (!s.isNull())
                (codec.*set)(Attribute(s, items, src.file));
            current = o.text();
        } else if (!s.isNull()) {
            (codec.*set)(Attribute(s, items, src.file));
            SetFromCodecFile(s, current, deflt);
        }
    }

private:
    static void SetFromCodecFile(const QDomElement& s, QString& current, QString* deflt) {
        current = s.text();
        if (deflt)
            *deflt = current;
    }
};

// Keeps a reference to the folder, which must outlive the reader; LoadCatalog() holds both as
// locals, the folder declared first.
class TCatalogReader {
public:
    TCatalogReader(const TCatalogFolder& folder, TShownText shown) : folder_(folder), shown_(shown) {}

    std::unique_ptr<TProfile> Profile(const QString& href) const {
        QString file;
        // file receives the normalised href and is passed on as referrer, so a codec reference
        // without its href or name is reported against this profile.
        const QDomDocument doc = folder_.Load(href, file);
        const QDomElement root = doc.documentElement();
        auto p = std::make_unique<TProfile>();
        p->UniqueId = Attribute(root, QStringLiteral("unique_id"), file);
        p->Name = RequiredText(root, QStringLiteral("name"), file);
        p->FullName = shown_.Text(root, QStringLiteral("full_name"), file);
        p->Desc = shown_.Text(root, QStringLiteral("desc"), file);
        p->Icon = RequiredText(root, QStringLiteral("icon"), file);
        p->Catalog = RequiredText(root, QStringLiteral("catalog"), file);
        const QDomElement ext = Required(root, QStringLiteral("ext_name"), file);
        p->SetExtensions(Attribute(ext, QStringLiteral("items"), file));
        p->ExtName = ext.text();
        // A profile may lack either codec block; its codec list then gets no entries. A block that
        // exists must carry "default".
        if (const QDomElement v = root.firstChildElement(QStringLiteral("vcodec")); !v.isNull()) {
            p->DefaultVCodec = Attribute(v, QStringLiteral("default"), file);
            ForEachChild(v, [&](const QDomElement& ref) {
                p->VideoCodecs.push_back(VideoCodec(ref, file));
            });
        }
        if (const QDomElement a = root.firstChildElement(QStringLiteral("acodec")); !a.isNull()) {
            p->DefaultACodec = Attribute(a, QStringLiteral("default"), file);
            ForEachChild(a, [&](const QDomElement& ref) {
                p->AudioCodecs.push_back(AudioCodec(ref, file));
            });
        }
        // Only the element's presence counts: nothing inside it is read, and without it Metadata
        // is not created.
        if (!root.firstChildElement(QStringLiteral("metadata")).isNull())
            p->Metadata = std::make_unique<TMetadata>();
        return p;
    }

private:
    // The codec file that ref names; kind is its settings element, "vcodec"
    // or "acodec".
    TCodecSource Open(const QDomElement& ref, const QString& referrer, const QString& kind) const {
        TCodecSource src{ref, {}, {}, {}, shown_};
        // Load() fills src.file, so it has to run before Required() uses that name in its message.
        src.doc = folder_.Load(Attribute(ref, QStringLiteral("href"), referrer), src.file);
        src.settings = Required(src.doc.documentElement(), kind, src.file);
        return src;
    }

    std::unique_ptr<TVideoCodc> VideoCodec(const QDomElement& ref, const QString& referrer) const {
        auto k = std::make_unique<TVideoCodc>();
        const TCodecSource src = Open(ref, referrer, QStringLiteral("vcodec"));
        // The name comes from the reference, not from the codec file, so several references can
        // share one file under different names.
        k->Name = Attribute(ref, QStringLiteral("name"), referrer);
        // Read by hand because codec has no lists for TParam to set; a reference's codec element
        // wins over the file's.
        const QDomElement codec = src.Override("codec");
        k->Codec = codec.isNull() ? RequiredText(src.settings, QStringLiteral("codec"), src.file)
                                  : codec.text();
        const TParam<TVideoCodc> param{*k, src};
        param.Pair("size", CanOverride, &TVideoCodc::SetSizeItems, k->Size, &k->DefaultSize);
        param.Pair("frame_rate", CanOverride, &TVideoCodc::SetFrameRateItems, k->FrameRate,
                   &k->DefaultFrameRate);
        param.List("bitrate", CanOverride, &TVideoCodc::SetBitrateItems, k->Bitrate,
                   &k->DefaultBitrate);
        param.Pair("zoom", Fixed, &TVideoCodc::SetZoomItems, k->Zoom);
        // The element's text lands in DefaultAspect by way of the current argument, so no deflt is
        // passed.
        param.Pair("aspect", Fixed, &TVideoCodc::SetAspectItems, k->DefaultAspect);
        param.List("level", Fixed, &TVideoCodc::SetLevelItems, k->Level);
        // Any text switches these flags on, even "0"; an absent or empty element leaves them off.
        k->SameQuality = !src.Setting("same_quality").text().isEmpty();
        k->Pass = !src.Setting("pass").text().isEmpty();
        return k;
    }

    std::unique_ptr<TAudioCodc> AudioCodec(const QDomElement& ref, const QString& referrer) const {
        auto k = std::make_unique<TAudioCodc>();
        const TCodecSource src = Open(ref, referrer, QStringLiteral("acodec"));
        k->Name = Attribute(ref, QStringLiteral("name"), referrer);
        k->Codec = RequiredText(src.settings, QStringLiteral("codec"), src.file);
        const TParam<TAudioCodc> param{*k, src};
        param.List("bitrate", CanOverride, &TAudioCodc::SetBitrateItems, k->Bitrate,
                   &k->DefaultBitrate);
        param.List("sample_rate", CanOverride, &TAudioCodc::SetSampleRateItems, k->SampleRate,
                   &k->DefaultSampleRate);
        // Being Fixed, channels takes both its current value and its default from the codec file's
        // text.
        param.Pair("channels", Fixed, &TAudioCodc::SetChannelsItems, k->Channels,
                   &k->DefaultChannels);
        param.List("cbrorvbr", Fixed, &TAudioCodc::SetCbrOrVbrItems, k->CbrOrVbr);
        param.List("vbrquality", Fixed, &TAudioCodc::SetVbrQualityItems, k->VbrQuality);
        return k;
    }

    const TCatalogFolder& folder_;
    TShownText shown_;
};

} // namespace

TPfDataService::TPfDataService(const QString& appFolder, TCatalogLanguage language)
    : appFolder_(appFolder), language_(language) {}

bool TPfDataService::LoadCatalog(const QString& folder, const QString& fileName) {
    const TCatalogFolder files(appFolder_ + folder);
    const TShownText shown(language_);
    const TCatalogReader reader(files, shown);
    QString file;
    const QDomDocument doc = files.Load(fileName, file);
    const QDomElement root = doc.documentElement();
    general_.SetName(RequiredText(root, QStringLiteral("name"), file));
    ForEachChild(Required(root, QStringLiteral("catalog"), file), [&](const QDomElement& c) {
        auto category = std::make_unique<TProfileAdp>();
        category->Name = Attribute(c, QStringLiteral("name"), file);
        category->Icon = Attribute(c, QStringLiteral("icon"), file);
        category->ViewName = Attribute(c, shown.AttributeName(c, QStringLiteral("viewname")), file);
        ForEachChild(c, [&](const QDomElement& ref) {
            category->Profiles.push_back(
                reader.Profile(Attribute(ref, QStringLiteral("href"), file)));
        });
        // Copied before the call, since category may already be moved from by the time a name read
        // in the same argument list is evaluated.
        const QString name = category->Name;
        general_.AddCategory(name, std::move(category));
    });
    return true;
}
