/*
 * Shows the current item's profile in four combo boxes and writes the user's choices back into
 * that item. Data comes in through the adapter's listeners: ItemChanged sets which boxes are
 * usable, then FillControlData loads their values. Going out, each change handler looks up the
 * chosen entry, stores it in the item and then calls the peers given to SetPeers, so that they can
 * follow. The item itself is the shared state, so nothing chosen here is kept in the panel.
 */
#include "FRMQuickParams.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

#include "FRMAllParams.h"
#include "UnitCatalogBoxes.h"
#include "UnitNamedControls.h"
#include "UnitPfDataAdapter.h"

namespace {
// The slots under which this panel registers its listeners with the adapter.
constexpr int ProfileSlot = 2;
constexpr int ItemSlot = 3;
}

TQuickParamsFrm::TQuickParamsFrm(TPfDataAdapter& adapter, QWidget* parent)
    : QFrame(parent), adapter_(adapter) {
    setObjectName(QStringLiteral("FRMQuickParams"));
    buildControls();
    wireEvents();
    // Registered last, since both handlers write into the boxes that buildControls creates.
    adapter_.AddProfileListener(ProfileSlot, [this](TProfile* p) { ProfileChanged(p); });
    adapter_.AddItemListener(ItemSlot, [this](TMediaInfo* i) { ItemChanged(i); });
}

void TQuickParamsFrm::buildControls() {
    setFixedSize(236, 350);
    spnlTitle = make<QLabel>(this, "spnlTitle", tr("快速参数设置"));
    spnlTitle->setGeometry(0, 0, 236, 26);
    spnlTitle->setAlignment(Qt::AlignCenter);
    auto* caption = make<QLabel>(this, "lblProfileCaption", tr("当前选择的转换方案"));
    caption->setGeometry(8, 32, 220, 18);
    mmoProDescrip = make<QPlainTextEdit>(this, "mmoProDescrip");
    mmoProDescrip->setGeometry(8, 52, 220, 130);
    mmoProDescrip->setReadOnly(true);
    mmoProDescrip->setPlainText(tr("未选择方案"));

    // Each entry refers to the member pointer itself, so the loop below can store the new box in
    // it.
    const struct {
        QComboBox*& box;
        const char* name;
        QString label;
    } rows[] = {
        {cbbScreen, "cbbScreen", tr("显示比例:")},
        {cbbFrmSize, "cbbFrmSize", tr("屏幕大小:")},
        {cbbVQuality, "cbbVQuality", tr("视频质量:")},
        {cbbAQuality, "cbbAQuality", tr("音频质量:")},
    };
    // The boxes start at 196, 232, 268 and 304; the last one ends at 328, inside the fixed height
    // of 350.
    int y = 196;
    for (const auto& row : rows) {
        auto* label = new QLabel(row.label, this);
        // Room for the English captions too ("Audio quality:").
        label->setGeometry(8, y + 3, 80, 20);
        row.box = make<QComboBox>(this, row.name);
        row.box->setGeometry(90, y, 138, 24);
        row.box->setEnabled(false);
        y += 36;
    }
    // The index in this list is cast to TQuality and back, so the entries must stay in the order
    // of that enum.
    const QStringList qualities = {tr("高(输出文件大)"), tr("普通"), tr("低(输出文件小)"), tr("自定义")};
    cbbVQuality->addItems(qualities);
    cbbAQuality->addItems(qualities);
    cbbVQuality->setCurrentIndex(int(TQuality::Normal));
    cbbAQuality->setCurrentIndex(int(TQuality::Normal));
}

void TQuickParamsFrm::wireEvents() {
    // User choices only: the boxes are filled from the item freely.
    connect(cbbScreen, &QComboBox::activated, this, &TQuickParamsFrm::cbbScreenChange);
    connect(cbbFrmSize, &QComboBox::activated, this, &TQuickParamsFrm::cbbFrmSizeChange);
    connect(cbbVQuality, &QComboBox::activated, this, &TQuickParamsFrm::cbbVQualityChange);
    connect(cbbAQuality, &QComboBox::activated, this, &TQuickParamsFrm::cbbAQualityChange);
}

void TQuickParamsFrm::SetPeers(std::function<void()> refreshEstimates, TAllParamsFrm* allParams) {
    refreshEstimates_ = std::move(refreshEstimates);
    allParams_ = allParams;
}

TMediaInfo* TQuickParamsFrm::profiledItem() const {
    TMediaInfo* item = adapter_.CurrentItem;
    return item && item->Profile ? item : nullptr;
}

// The boxes are usable only for an item that is not converting; an item
// without a profile shows the no-profile state.
void TQuickParamsFrm::ProfileChanged(TProfile*) {
    // The profile passed in is ignored and everything is read again from the current item. Without
    // a current item the panel stays as it is.
    if (adapter_.CurrentItem)
        ItemChanged(adapter_.CurrentItem);
}

void TQuickParamsFrm::ItemChanged(TMediaInfo* item) {
    if (item && item->Profile) {
        // The fill reads adapter_.CurrentItem and not the parameter, so the adapter must already
        // hold this item as its current one.
        ResetControlsState(true, !item->Converting);
        FillControlData();
    } else {
        ResetControlsState(false, false);
    }
}

// Without a profile the texts and lists go back to their starting state; with one, the contents
// are left for FillControlData and only the enabling changes.
void TQuickParamsFrm::ResetControlsState(bool hasProfile, bool enabled) {
    if (!hasProfile) {
        mmoProDescrip->setPlainText(tr("未选择方案"));
        cbbScreen->clear();
        cbbFrmSize->clear();
        cbbVQuality->setCurrentIndex(int(TQuality::Normal));
        cbbAQuality->setCurrentIndex(int(TQuality::Normal));
    }
    for (QComboBox* box : {cbbScreen, cbbFrmSize, cbbVQuality, cbbAQuality})
        box->setEnabled(enabled);
}

void TQuickParamsFrm::FillControlData() {
    const TMediaInfo* item = adapter_.CurrentItem;
    // This method is public and may be called without ItemChanged, so it checks both the item and
    // its profile itself.
    if (!item) {
        for (QComboBox* box : {cbbScreen, cbbFrmSize, cbbVQuality, cbbAQuality})
            box->setEnabled(false);
        return;
    }
    if (!item->Profile) {
        ResetControlsState(false, false);
        return;
    }
    const TProfile& profile = *item->Profile;
    mmoProDescrip->setPlainText(profile.FullName + u'\n' + QStringLiteral("-------------------------------") +
                                u'\n' + profile.Desc);
    // A profile without the codec shows empty boxes rather than the last
    // item's values.
    if (const TVideoCodc* video = item->VideoCodc) {
        // The captions shown and the values stored are two lists matched by index:
        // cbbFrmSizeChange later looks up the chosen index in SizeItemData. The aspect box works
        // the same way.
        FillBox(cbbFrmSize, video->SizeItems, video->SizeItemData, item->Size);
        FillBoxOrFirst(cbbScreen, video->AspectItems, video->AspectItemData, item->Aspect);
        // The quality is not stored anywhere; it is worked out from the item's bit rate against
        // the codec's list. Without a list the index is -1, which shows no selection.
        cbbVQuality->setCurrentIndex(
            video->BitrateItems ? int(QualityOf(*video->BitrateItems, item->VideoBitrate, video->Bitrate)) : -1);
    } else {
        cbbFrmSize->clear();
        cbbScreen->clear();
        cbbVQuality->setCurrentIndex(-1);
    }
    if (const TAudioCodc* audio = item->AudioCodc)
        cbbAQuality->setCurrentIndex(
            audio->BitrateItems ? int(QualityOf(*audio->BitrateItems, item->AudioBitrate, audio->Bitrate)) : -1);
    else
        cbbAQuality->setCurrentIndex(-1);
}

void TQuickParamsFrm::cbbFrmSizeChange(int index) {
    TMediaInfo* item = profiledItem();
    if (!item || !item->VideoCodc)
        return;
    // An index that yields no entry leaves the item unchanged and refreshes nothing.
    const std::optional<QString> size = EntryAt(item->VideoCodc->SizeItemData, index);
    if (!size)
        return;
    // Stored before the refreshes, so that the peers find the new size in the item.
    item->Size = *size;
    refreshEstimates();
    refreshVideoPage();
}

void TQuickParamsFrm::cbbScreenChange(int index) {
    TMediaInfo* item = profiledItem();
    if (!item || !item->VideoCodc)
        return;
    const std::optional<QString> aspect = EntryAt(item->VideoCodc->AspectItemData, index);
    if (!aspect)
        return;
    item->Aspect = *aspect;
    // Unlike a new size, a new aspect does not ask for new size estimates.
    refreshVideoPage();
}

void TQuickParamsFrm::cbbVQualityChange(int index) {
    TMediaInfo* item = profiledItem();
    if (!item || !item->VideoCodc || item->Profile->VideoCodecs.empty())
        return;
    // The chosen quality is turned into a bit rate from the codec's list. A missing list counts as
    // an empty one, and when no rate comes back the item keeps its own.
    if (const auto bitrate = BitrateFor(TQuality(index), item->VideoCodc->BitrateItems.value_or(QStringList())))
        item->VideoBitrate = *bitrate;
    refreshEstimates();
    // Runs even when the rate was kept, so the full panel is brought in line with the item in
    // either case.
    refreshVideoPage();
}

void TQuickParamsFrm::cbbAQualityChange(int index) {
    TMediaInfo* item = profiledItem();
    if (!item || !item->AudioCodc)
        return;
    // Same steps as for the video quality, but on the audio codec's list and with the audio page
    // refreshed.
    if (const auto bitrate = BitrateFor(TQuality(index), item->AudioCodc->BitrateItems.value_or(QStringList())))
        item->AudioBitrate = *bitrate;
    refreshEstimates();
    refreshAudioPage();
}

void TQuickParamsFrm::refreshEstimates() {
    // Empty until SetPeers has been called; the panel works without it, only the estimates are not
    // renewed.
    if (refreshEstimates_)
        refreshEstimates_();
}

void TQuickParamsFrm::refreshVideoPage() {
    // A null peer is allowed, so the panel can be used without the full one.
    if (allParams_)
        allParams_->RefreshVideoPage();
}

void TQuickParamsFrm::refreshAudioPage() {
    if (allParams_)
        allParams_->RefreshAudioPage();
}
