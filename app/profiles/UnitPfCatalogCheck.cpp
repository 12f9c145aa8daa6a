/*
 * Checks a loaded catalog for entries that contradict each other or that the media libraries
 * cannot serve, and returns the faults as texts. CheckCatalog walks the categories, and the
 * checker goes down from each to its profiles and their codec choices, adding to one shared list
 * without stopping at the first fault. Questions about encoders and muxers go through the probe,
 * so a caller can supply its own answers in place of LibraryProbe's.
 */
#include "UnitPfCatalogCheck.h"

#include <QRegularExpression>

#include "support/FFLoad.h"

namespace {

// The chooser's category picture list holds nine pictures.
constexpr int CategoryIcons = 9;
// Extensions that select a disc target instead of a muxer.
const QStringList DiscTargets = {QStringLiteral("vcd"), QStringLiteral("svcd"),
                                 QStringLiteral("dvd")};
// A size value that passes without the even WxH test.
const QString Unset = QStringLiteral("ignore_me");

class TChecker {
public:
    // Only references are kept, so the probe and the fault list must outlive the checker.
    TChecker(const TCatalogProbe& probe, QStringList& faults) : probe_(probe), faults_(faults) {}

    void Category(const TProfileAdp& c) {
        bool ok = false;
        // Text that is no number, an empty one included, clears ok and is reported like an index
        // out of range; "8" is the last one accepted.
        const int icon = c.Icon.toInt(&ok);
        if (!ok || icon < 0 || icon >= CategoryIcons)
            faults_ << QStringLiteral("category %1: icon \"%2\" is not 0..%3")
                           .arg(c.Name, c.Icon)
                           .arg(CategoryIcons - 1);
        for (const auto& p : c.Profiles)
            Profile(*p);
    }

private:
    void Fault(const QString& what) { faults_ << where_ + QStringLiteral(": ") + what; }

    void Profile(const TProfile& p) {
        // Choice later overwrites this prefix, so the checks of the profile itself have to come
        // before its codecs.
        where_ = p.UniqueId;
        // An absent list counts as empty, so the default extension is then reported as missing
        // from it.
        const QStringList extensions = p.Extensions.value_or(QStringList());
        if (!extensions.contains(p.ExtName))
            Fault(QStringLiteral("default extension \"%1\" is not one of its extensions")
                      .arg(p.ExtName));
        for (const QString& ext : extensions)
            if (!DiscTargets.contains(ext) && !probe_.MuxerExists(ext))
                Fault(QStringLiteral("no muxer for the extension \"%1\"").arg(ext));
        DefaultNamed(p.DefaultVCodec, p.VideoCodecs, QStringLiteral("video"));
        DefaultNamed(p.DefaultACodec, p.AudioCodecs, QStringLiteral("audio"));
        for (const auto& v : p.VideoCodecs)
            Video(p.UniqueId, *v);
        for (const auto& a : p.AudioCodecs)
            Audio(p.UniqueId, *a);
    }

    template <class C>
    void DefaultNamed(const QString& name, const std::vector<std::unique_ptr<C>>& codecs,
                      const QString& kind) {
        // A profile without choices of this kind needs no default, and whatever name it gives is
        // not checked.
        if (codecs.empty())
            return;
        if (std::none_of(codecs.begin(), codecs.end(),
                         [&](const auto& c) { return c->Name == name; }))
            Fault(QStringLiteral("default %1 codec \"%2\" names none of its choices")
                      .arg(kind, name));
    }

    // Faults from here on name the choice.
    void Choice(const QString& profile, const QString& kind, const QString& name,
                const QString& codec) {
        // Stays in force for the rest of this choice's checks, so Video and Audio call Choice
        // first.
        where_ = QStringLiteral("%1 %2 \"%3\"").arg(profile, kind, name);
        if (codec.isEmpty() || !probe_.EncoderExists(codec))
            Fault(QStringLiteral("no encoder \"%1\"").arg(codec));
    }

    void Pair(const QString& what, const TOptionalList& items, const TOptionalList& data) {
        // Both lists absent is fine, but one absent beside an empty one is a fault, as are 5 texts
        // with 4 values.
        if (items.has_value() != data.has_value() || (items && items->size() != data->size()))
            Fault(what + QStringLiteral(": display and value lists differ in length"));
    }

    // The value a box starts at must be one of its choices.
    void Chosen(const QString& what, const QString& value, const TOptionalList& values) {
        // An absent list or an empty value leaves nothing to compare. For paired lists the callers
        // pass the values, not the display texts.
        if (values && !value.isEmpty() && !values->contains(value))
            Fault(QStringLiteral("%1 \"%2\" is not one of its choices").arg(what, value));
    }

    void Video(const QString& profile, const TVideoCodc& v) {
        Choice(profile, QStringLiteral("video"), v.Name, v.Codec);
        Pair(QStringLiteral("size"), v.SizeItems, v.SizeItemData);
        Pair(QStringLiteral("frame rate"), v.FrameRateItems, v.FrameRateItemData);
        Pair(QStringLiteral("zoom"), v.ZoomItems, v.ZoomItemData);
        Pair(QStringLiteral("aspect"), v.AspectItems, v.AspectItemData);
        static const QRegularExpression sizeText(QStringLiteral("^(\\d+)x(\\d+)$"));
        for (const QString& size : v.SizeItemData.value_or(QStringList())) {
            if (size == Unset)
                continue;
            const auto m = sizeText.match(size);
            // "640x360" passes, while "640x361" fails for its odd height and "640 x 360" for its
            // blanks.
            if (!m.hasMatch() || m.captured(1).toInt() % 2 || m.captured(2).toInt() % 2)
                Fault(QStringLiteral("size \"%1\" is not an even WxH").arg(size));
        }
        Chosen(QStringLiteral("size"), v.Size, v.SizeItemData);
        Chosen(QStringLiteral("frame rate"), v.FrameRate, v.FrameRateItemData);
        Chosen(QStringLiteral("bit rate"), v.Bitrate, v.BitrateItems);
    }

    void Audio(const QString& profile, const TAudioCodc& a) {
        Choice(profile, QStringLiteral("audio"), a.Name, a.Codec);
        Pair(QStringLiteral("channels"), a.ChannelsItems, a.ChannelsItemData);
        Chosen(QStringLiteral("bit rate"), a.Bitrate, a.BitrateItems);
        Chosen(QStringLiteral("sample rate"), a.SampleRate, a.SampleRateItems);
        Chosen(QStringLiteral("channels"), a.Channels, a.ChannelsItemData);
    }

    const TCatalogProbe& probe_;
    QStringList& faults_;
    QString where_;
};

} // namespace

TCatalogProbe LibraryProbe() {
    return {
        [](const QString& encoder) {
            return ffe::lavc.avcodec_find_encoder_by_name(encoder.toUtf8().constData()) != nullptr;
        },
        [](const QString& extension) {
            // The muxer is guessed from a file name, so the extension gets a dummy stem: "mp4" is
            // asked as "x.mp4". The byte array is a named variable because the call uses a pointer
            // into it.
            const QByteArray name = QStringLiteral("x.%1").arg(extension).toUtf8();
            return ffe::lavf.av_guess_format(nullptr, name.constData(), nullptr) != nullptr;
        },
    };
}

// An empty result means that no check failed. Otherwise the faults stand in catalog order, with a
// category's icon fault ahead of those of its profiles.
QStringList CheckCatalog(const TGeneral& general, const TCatalogProbe& probe) {
    QStringList faults;
    TChecker checker(probe, faults);
    for (int i = 0; i < general.Categories.Count(); ++i)
        checker.Category(general.Categories.Category(i));
    return faults;
}
