/*
 * Shows the current item's conversion settings on folding pages and writes a user's choice
 * straight back into that item. The adapter's two listeners drive the reading side: a changed item
 * or profile enables or empties the pages and then fills the boxes from the profile's codec
 * choices. The box handlers drive the writing side, and several of them then tell the quick panel
 * and the estimates, which SetPeers connects. The adapter's CurrentItem is the state both sides
 * share, so it must already be up to date when a listener runs. The page pointers stay null until
 * the frame bar has called their factories, hence the null tests in the filling code.
 */
#include "FRMAllParams.h"

#include <QComboBox>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimeEdit>

#include "FRMParamAudio.h"
#include "FRMParamCommen.h"
#include "FRMParamMetadata.h"
#include "FRMParamVideo.h"
#include "FRMQuickParams.h"
#include "UiDialogs.h"
#include "UnitCatalogBoxes.h"
#include "UnitFrameBar.h"
#include "UnitPfDataAdapter.h"

namespace {

constexpr int ListenerSlot = 5;

// Emptying a box changes its current index, which Qt signals; the blocker keeps a programmed reset
// from looking like a choice.
void Clear(std::initializer_list<QComboBox*> boxes) {
    for (QComboBox* box : boxes) {
        const QSignalBlocker quiet(box);
        box->clear();
    }
}

void Enable(std::initializer_list<QWidget*> controls, bool enabled) {
    for (QWidget* control : controls)
        control->setEnabled(enabled);
}

// The names of a profile's codec choices, in order.
template <class Codecs>
QStringList NamesOf(const Codecs& codecs) {
    QStringList names;
    for (const auto& codec : codecs)
        names << codec->Name;
    return names;
}

// The profile's codec choice of that name; null when none has it.
template <class Codecs>
auto* CodecNamed(const Codecs& codecs, const QString& name) {
    // With duplicate names the first one wins. The returned pointer is borrowed: the profile's
    // list keeps the ownership.
    for (const auto& codec : codecs)
        if (codec->Name == name)
            return codec.get();
    // The cast gives the null the same type as codec.get(), so that the auto return type can be
    // deduced. front() is named only inside decltype and never runs, so an empty list is fine.
    return static_cast<decltype(codecs.front().get())>(nullptr);
}

// A box of names with the given one selected.
void FillNames(QComboBox* box, const QStringList& names, const QString& selected) {
    // The names serve both as the shown texts and as the data the selection is matched with.
    FillBox(box, names, names, selected);
}

} // namespace

// The controls come first, because the listeners and the expanding loop both use the frame bar.
TAllParamsFrm::TAllParamsFrm(TPfDataAdapter& adapter, IUiDialogs& dialogs, QWidget* parent)
    : QFrame(parent), adapter_(adapter), dialogs_(dialogs) {
    setObjectName(QStringLiteral("FRMAllParams"));
    buildControls();
    adapter_.AddProfileListener(ListenerSlot, [this](TProfile* p) { ProfileChanged(p); });
    adapter_.AddItemListener(ListenerSlot, [this](TMediaInfo* i) { ItemChanged(i); });
    // The metadata page was hidden in buildControls, so this loop passes over it; showMetadataPage
    // expands it once a profile calls for it.
    for (int page = 0; page < sfrmbrParams->Count(); ++page)
        if (sfrmbrParams->ItemVisible(page))
            sfrmbrParams->SetExpanded(page, true);
}

void TAllParamsFrm::buildControls() {
    // The height of 628 is shared out as 26 for the title, 578 for the frame bar and 24 for the
    // footer; a change to one must be made up in the others.
    setFixedSize(234, 628);
    spnlTitle = make<QLabel>(this, "spnlTitle", tr("详细转换参数设置"));
    spnlTitle->setGeometry(0, 0, 234, 26);
    spnlTitle->setAlignment(Qt::AlignCenter);
    sfrmbrParams = make<TFrameBar>(this, "sfrmbrParams");
    sfrmbrParams->setGeometry(0, 26, 234, 628 - 26 - 24);
    spnlFooter = make<QFrame>(this, "spnlFooter");
    spnlFooter->setGeometry(0, 628 - 24, 234, 24);

    // Pages are addressed by index later on, so the order of these calls has to agree with
    // PageMetadata. Each page is handed over as a factory, which also stores the page's pointer
    // and connects its signals.
    sfrmbrParams->AddItem(tr(" 一般设置"), [this](QWidget* p) { return sfrmbrParamsItems0CreateFrame(p); });
    sfrmbrParams->AddItem(tr(" 视频设置"), [this](QWidget* p) { return sfrmbrParamsItems1CreateFrame(p); });
    sfrmbrParams->AddItem(tr(" 音频设置"), [this](QWidget* p) { return sfrmbrParamsItems2CreateFrame(p); });
    sfrmbrParams->AddItem(tr(" 标签数据设置"), [this](QWidget* p) { return sfrmbrParamsItems3CreateFrame(p); });
    sfrmbrParams->SetItemVisible(PageMetadata, false);
}

QWidget* TAllParamsFrm::sfrmbrParamsItems0CreateFrame(QWidget* parent) {
    commen_ = new TParamCommenFrm(parent);
    connect(commen_->cbbExtName, &QComboBox::activated, this, &TAllParamsFrm::cbbExtNameChange);
    // Unlike activated, which only a user's pick emits, timeChanged also fires when code sets the
    // time. Code that sets the start time therefore has to block its signals.
    connect(commen_->sTimePickerStart, &QTimeEdit::timeChanged, this, &TAllParamsFrm::sTimePickerStartChange);
    return commen_;
}

QWidget* TAllParamsFrm::sfrmbrParamsItems1CreateFrame(QWidget* parent) {
    video_ = new TParamVideoFrm(parent);
    connect(video_->cbbVCdec, &QComboBox::activated, this, &TAllParamsFrm::cbbVCdecChange);
    connect(video_->cbbFrmSize, &QComboBox::activated, this, &TAllParamsFrm::cbbFrmSizeChange);
    connect(video_->cbbBitrate, &QComboBox::activated, this, &TAllParamsFrm::cbbBitrateChange);
    connect(video_->cbbFRate, &QComboBox::activated, this, &TAllParamsFrm::cbbFRateChange);
    connect(video_->cbbZoom, &QComboBox::activated, this, &TAllParamsFrm::cbbZoomChange);
    connect(video_->cbbScreen, &QComboBox::activated, this, &TAllParamsFrm::cbbScreenChange);
    return video_;
}

QWidget* TAllParamsFrm::sfrmbrParamsItems2CreateFrame(QWidget* parent) {
    audio_ = new TParamAudioFrm(parent);
    connect(audio_->cbbACdc, &QComboBox::activated, this, &TAllParamsFrm::cbbACdcChange);
    connect(audio_->cbbSRate, &QComboBox::activated, this, &TAllParamsFrm::cbbSRateChange);
    connect(audio_->cbbABitrate, &QComboBox::activated, this, &TAllParamsFrm::cbbABitrateChange);
    connect(audio_->cbbAChanel, &QComboBox::activated, this, &TAllParamsFrm::cbbAChanelChange);
    connect(audio_->cbbVolumn, &QComboBox::activated, this, &TAllParamsFrm::cbbVolumnChange);
    return audio_;
}

QWidget* TAllParamsFrm::sfrmbrParamsItems3CreateFrame(QWidget* parent) {
    metadata_ = new TParamMetadataFrm(parent);
    return metadata_;
}

// An empty function or a null panel is allowed; refreshEstimates or fillQuickPanel then does
// nothing.
void TAllParamsFrm::SetPeers(std::function<void()> refreshEstimates, TQuickParamsFrm* quickParams) {
    refreshEstimates_ = std::move(refreshEstimates);
    quickParams_ = quickParams;
}

void TStripedParamPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    TAllParamsFrm::pb1Paint(painter, height());
}

// Stripes are one parameter row high, to line up with the rows of TParamRows. Were a row 20 high
// and the page 50, stripes would start at 0, 20 and 40, light blue first and third, and the last
// would run past the page's edge, where it is clipped.
void TAllParamsFrm::pb1Paint(QPainter& painter, int height) {
    for (int stripe = 0, y = 0; y < height; ++stripe, y += TParamRows::RowHeight)
        painter.fillRect(QRect(1, y, 206, TParamRows::RowHeight),
                         stripe % 2 == 0 ? QColor(220, 233, 242) : QColor(245, 250, 255));
    painter.setPen(QColor(198, 198, 198));
    painter.drawLine(78, 0, 78, height);
}

// Each text is a whole number and a percent sign. FillPages builds that form to find an entry and
// cbbVolumnChange takes it apart again, so a new entry must keep to it.
QStringList TAllParamsFrm::VolumeItems() {
    return {QStringLiteral("0%"),   QStringLiteral("20%"),  QStringLiteral("50%"), QStringLiteral("100%"),
            QStringLiteral("150%"), QStringLiteral("200%"), QStringLiteral("300%")};
}

// The box handlers start here, so a pick made with no current item, or with one that has no
// profile, changes nothing.
TMediaInfo* TAllParamsFrm::profiledItem() const {
    TMediaInfo* item = adapter_.CurrentItem;
    return item && item->Profile ? item : nullptr;
}

void TAllParamsFrm::showMetadataPage() {
    const TMediaInfo* item = adapter_.CurrentItem;
    const bool show = item && item->Profile && item->Profile->Metadata;
    sfrmbrParams->SetItemVisible(PageMetadata, show);
    // This runs on each item or profile change, so a metadata page the user has folded opens
    // again.
    if (show)
        sfrmbrParams->SetExpanded(PageMetadata, true);
}

// The pages are usable only for an item that is not converting; an item
// without a profile shows them empty.
void TAllParamsFrm::ProfileChanged(TProfile*) {
    // The argument is unused, since the profile matters only through the current item, whose pages
    // are refilled in full.
    if (adapter_.CurrentItem)
        ItemChanged(adapter_.CurrentItem);
    else
        showMetadataPage();
}

void TAllParamsFrm::ItemChanged(TMediaInfo* item) {
    showMetadataPage();
    if (item && item->Profile) {
        // Enabling has to come before filling: FillPages switches the video or audio page off
        // again when the item has no codec of that kind. A converting item still gets its values
        // shown, but in disabled boxes.
        EnablePages(false, !item->Converting);
        FillPages();
    } else {
        EnablePages(true, false);
    }
}

// Clearing and enabling are independent: (false, true) is an editable item, (false, false) a
// converting one and (true, false) nothing to show.
void TAllParamsFrm::EnablePages(bool clear, bool enabled) {
    if (commen_) {
        if (clear) {
            Clear({commen_->cbbExtName});
            for (QTimeEdit* time : {commen_->sTimePickerStart, commen_->sTimePickerEnd}) {
                // Without the blocker, resetting the start time would run sTimePickerStartChange,
                // which warns when the end time is at zero too.
                const QSignalBlocker quiet(time);
                time->setTime(QTime(0, 0));
            }
        }
        commen_->cbbExtName->setEnabled(enabled);
    }
    enableVideoPage(clear, enabled);
    enableAudioPage(clear, enabled);
}

void TAllParamsFrm::enableVideoPage(bool clear, bool enabled) {
    if (!video_)
        return;
    const auto boxes = {video_->cbbVCdec, video_->cbbFrmSize, video_->cbbBitrate,
                        video_->cbbFRate, video_->cbbZoom,    video_->cbbScreen};
    if (clear)
        Clear(boxes);
    for (QComboBox* box : boxes)
        box->setEnabled(enabled);
}

void TAllParamsFrm::enableAudioPage(bool clear, bool enabled) {
    if (!audio_)
        return;
    if (clear) {
        Clear({audio_->cbbACdc, audio_->cbbSRate, audio_->cbbABitrate, audio_->cbbAChanel});
        // The volume box goes back to 100% instead of being emptied, because FillPages only
        // selects among its entries and never puts them back.
        const QSignalBlocker quiet(audio_->cbbVolumn);
        audio_->cbbVolumn->setCurrentText(QStringLiteral("100%"));
    }
    Enable({audio_->cbbACdc, audio_->cbbSRate, audio_->cbbABitrate, audio_->cbbAChanel, audio_->cbbVolumn},
           enabled);
}

void TAllParamsFrm::FillPages() {
    const TMediaInfo* item = profiledItem();
    if (!item) {
        EnablePages(true, false);
        return;
    }
    const TProfile& profile = *item->Profile;
    if (commen_) {
        FillBox(commen_->cbbExtName, profile.Extensions, profile.Extensions, profile.ExtName);
        const QSignalBlocker quiet(commen_->sTimePickerEnd);
        // The end time starts out as the item's whole duration, so "00:03:20" gives 3 minutes 20
        // seconds. A text that is no time of day in this form parses to an invalid QTime.
        commen_->sTimePickerEnd->setTime(QTime::fromString(item->DurationText, QStringLiteral("HH:mm:ss")));
    }
    // The boxes show the codec choice the item uses, which is the profile's
    // default until the user picks another.
    if (video_) {
        // Video and audio are judged separately, so an item with sound alone gets an empty,
        // disabled video page and a working audio page.
        if (!item->VideoCodc) {
            enableVideoPage(true, false);
        } else {
            // The codec box is filled first; the boxes below it then take their entries from the
            // chosen codec.
            FillNames(video_->cbbVCdec, NamesOf(profile.VideoCodecs), item->VideoCodc->Name);
            RefreshVideoPage();
        }
    }
    if (audio_) {
        if (!item->AudioCodc) {
            enableAudioPage(true, false);
        } else {
            FillNames(audio_->cbbACdc, NamesOf(profile.AudioCodecs), item->AudioCodc->Name);
            FillAudioSubItemData();
            const QSignalBlocker quiet(audio_->cbbVolumn);
            // A volume of 150 looks for "150%". A volume without an entry gives -1, which is
            // skipped because setting it would blank the box.
            const int volume = audio_->cbbVolumn->findText(QStringLiteral("%1%").arg(item->Volume));
            if (volume >= 0)
                audio_->cbbVolumn->setCurrentIndex(volume);
        }
    }
}

// The entries come from the codec and the selected values from the item, so the item has to be
// updated before this is called. Texts and data are parallel lists: row 2 of SizeItems stands for
// SizeItemData[2], which is how the handlers turn an index into a value.
void TAllParamsFrm::RefreshVideoPage() {
    const TMediaInfo* item = profiledItem();
    if (!video_ || !item || !item->VideoCodc)
        return;
    const TVideoCodc& codec = *item->VideoCodc;
    FillBox(video_->cbbFrmSize, codec.SizeItems, codec.SizeItemData, item->Size);
    FillBoxOrFirst(video_->cbbScreen, codec.AspectItems, codec.AspectItemData, item->Aspect);
    // Bit rates have no separate data list; the shown text is the value, so cbbBitrateChange reads
    // the text and not the index.
    FillBox(video_->cbbBitrate, codec.BitrateItems, codec.BitrateItems, item->VideoBitrate);
    FillBox(video_->cbbFRate, codec.FrameRateItems, codec.FrameRateItemData, item->FrameRate);
    FillBox(video_->cbbZoom, codec.ZoomItems, codec.ZoomItemData, item->Zoom);
}

void TAllParamsFrm::RefreshAudioPage() { FillAudioSubItemData(); }

// Sample rate and bit rate are stored as shown, while channels go through a data list. The volume
// is left out, as it does not depend on the codec.
void TAllParamsFrm::FillAudioSubItemData() {
    const TMediaInfo* item = profiledItem();
    if (!audio_ || !item || !item->AudioCodc)
        return;
    const TAudioCodc& codec = *item->AudioCodc;
    FillBox(audio_->cbbSRate, codec.SampleRateItems, codec.SampleRateItems, item->SampleRate);
    FillBox(audio_->cbbABitrate, codec.BitrateItems, codec.BitrateItems, item->AudioBitrate);
    FillBox(audio_->cbbAChanel, codec.ChannelsItems, codec.ChannelsItemData, item->Channels);
}

void TAllParamsFrm::refreshEstimates() {
    if (refreshEstimates_)
        refreshEstimates_();
}

void TAllParamsFrm::fillQuickPanel() {
    if (quickParams_)
        quickParams_->FillControlData();
}

// The page's factory makes this connection after setting commen_, so the pointer is valid here;
// the video and audio handlers rely on the same order.
void TAllParamsFrm::cbbExtNameChange(int) {
    if (TMediaInfo* item = profiledItem()) {
        item->OutputExt = commen_->cbbExtName->currentText();
        refreshEstimates();
    }
}

void TAllParamsFrm::sTimePickerStartChange() {
    QTimeEdit* start = commen_->sTimePickerStart;
    // The start must lie strictly before the end: with an end of 00:03:20, a start of 00:03:19
    // passes and 00:03:20 is refused.
    if (commen_->sTimePickerEnd->time() > start->time())
        return;
    {
        // Setting the time back would otherwise call this handler again and, with the end at zero,
        // warn twice. The block ends before the dialog opens.
        const QSignalBlocker quiet(start);
        start->setTime(QTime(0, 0));
    }
    dialogs_.Warning(tr("开始时间不能大于或等于结束时间"));
}

void TAllParamsFrm::cbbVCdecChange(int) {
    TMediaInfo* item = profiledItem();
    if (!item)
        return;
    TVideoCodc* codec = CodecNamed(item->Profile->VideoCodecs, video_->cbbVCdec->currentText());
    if (!codec)
        return;
    // A new codec brings its own defaults, replacing earlier picks of size, aspect, bit rate,
    // frame rate and zoom, since those may not be among its choices. They are written before
    // RefreshVideoPage, which selects by the item's values.
    item->VideoCodc = codec;
    item->VideoCodec = codec->Codec;
    item->Size = codec->Size;
    item->Aspect = codec->Aspect;
    item->VideoBitrate = codec->Bitrate;
    item->FrameRate = codec->FrameRate;
    item->Zoom = codec->Zoom;
    RefreshVideoPage();
    fillQuickPanel();
    refreshEstimates();
}

void TAllParamsFrm::cbbACdcChange(int) {
    TMediaInfo* item = profiledItem();
    if (!item)
        return;
    TAudioCodc* codec = CodecNamed(item->Profile->AudioCodecs, audio_->cbbACdc->currentText());
    if (!codec)
        return;
    // As with video, the codec's defaults go into the item before the boxes are refilled from it.
    // The item's volume survives the change.
    item->AudioCodc = codec;
    item->AudioCodec = codec->Codec;
    item->AudioBitrate = codec->Bitrate;
    item->SampleRate = codec->SampleRate;
    item->Channels = codec->Channels;
    FillAudioSubItemData();
    fillQuickPanel();
    refreshEstimates();
}

void TAllParamsFrm::cbbFrmSizeChange(int index) {
    TMediaInfo* item = profiledItem();
    if (!item || !item->VideoCodc)
        return;
    // When EntryAt yields no value for the index, the item keeps its size and neither peer is
    // told.
    if (const auto size = EntryAt(item->VideoCodc->SizeItemData, index)) {
        item->Size = *size;
        fillQuickPanel();
        refreshEstimates();
    }
}

void TAllParamsFrm::cbbBitrateChange(int) {
    if (TMediaInfo* item = profiledItem()) {
        item->VideoBitrate = video_->cbbBitrate->currentText();
        fillQuickPanel();
        refreshEstimates();
    }
}

void TAllParamsFrm::cbbFRateChange(int index) {
    TMediaInfo* item = profiledItem();
    if (!item || !item->VideoCodc)
        return;
    // The item alone is updated here, without a call to the quick panel or the estimates; zoom,
    // sample rate, channels and volume are handled the same way.
    if (const auto rate = EntryAt(item->VideoCodc->FrameRateItemData, index))
        item->FrameRate = *rate;
}

void TAllParamsFrm::cbbZoomChange(int index) {
    TMediaInfo* item = profiledItem();
    if (!item || !item->VideoCodc)
        return;
    if (const auto zoom = EntryAt(item->VideoCodc->ZoomItemData, index))
        item->Zoom = *zoom;
}

void TAllParamsFrm::cbbScreenChange(int index) {
    TMediaInfo* item = profiledItem();
    if (!item || !item->VideoCodc)
        return;
    if (const auto aspect = EntryAt(item->VideoCodc->AspectItemData, index)) {
        item->Aspect = *aspect;
        // A new aspect is passed on to the quick panel but does not renew the estimates.
        fillQuickPanel();
    }
}

void TAllParamsFrm::cbbSRateChange(int) {
    if (TMediaInfo* item = profiledItem())
        item->SampleRate = audio_->cbbSRate->currentText();
}

void TAllParamsFrm::cbbABitrateChange(int) {
    if (TMediaInfo* item = profiledItem()) {
        item->AudioBitrate = audio_->cbbABitrate->currentText();
        fillQuickPanel();
        refreshEstimates();
    }
}

void TAllParamsFrm::cbbAChanelChange(int index) {
    TMediaInfo* item = profiledItem();
    if (!item || !item->AudioCodc)
        return;
    if (const auto channels = EntryAt(item->AudioCodc->ChannelsItemData, index))
        item->Channels = *channels;
}

void TAllParamsFrm::cbbVolumnChange(int) {
    TMediaInfo* item = profiledItem();
    if (!item)
        return;
    QString text = audio_->cbbVolumn->currentText();
    text.remove(u'%');
    bool ok = false;
    const int volume = text.toInt(&ok);
    // "150%" loses its sign and is stored as 150; an empty text or one that is no whole number
    // falls back to 100.
    item->Volume = ok ? volume : 100;
}
