/*
 * Runs one row of the conversion list: it owns the media record and the inspector of one source
 * and shows them as labels, a thumbnail and a progress gauge. AttachSource comes first, as it
 * fills the record and the source facts that the size estimate and the task's options are later
 * built from. ApplyProfile then adds the profile, and SetState follows the conversion by code.
 * Mouse events of the child widgets meet in eventFilter; selecting, moving and removing are passed
 * to the list, while the choosers and editors are requested by signals.
 */
#include "FRMVideoItem.h"

#include <algorithm>

#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "FRMVideoList.h"
#include "UiDialogs.h"
#include "UnitNamedControls.h"
#include "UnitPfDataAdapter.h"
#include "UnitTools.h"

namespace {

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* label = make<QLabel>(parent, name);
    label->setText(text);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The row's small pictures, Resource/row<index>.png, by the index its
// buttons carry; a button whose picture is missing shows its sign instead.
void SetButtonImage(QToolButton* button, const QString& appFolder, int image, const QString& sign) {
    button->setProperty("imageIndex", image);
    const QPixmap picture(appFolder + QStringLiteral("Resource/row%1.png").arg(image));
    button->setIcon(picture.isNull() ? QIcon() : QIcon(picture));
    // The text is set in either case: a tool button in its default icon-only style draws it only
    // when it has no icon.
    button->setText(sign);
}

QToolButton* makeButton(QWidget* parent, const char* name, const QString& hint, const QRect& geometry) {
    auto* button = make<QToolButton>(parent, name);
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setGeometry(geometry);
    // The icon leaves a one-pixel margin on each side, so a 24-pixel button gets a 22-pixel icon
    // and a 16-pixel one gets 14.
    const int side = std::min(geometry.width(), geometry.height()) - 2;
    button->setIconSize(QSize(side, side));
    return button;
}

// The engine's bitmaps are 24-bit BGR rows padded to 32 bits.
QImage ToImage(const ffe::Bitmap& bitmap) {
    // An empty bitmap or another pixel format gives a null image, which callers must expect.
    if (bitmap.empty() || bitmap.format() != ffe::BitmapFormat::Bgr24)
        return {};
    // QImage only refers to the buffer it is given, and the bitmap in AttachSource is gone when
    // that method returns. The copy gives the thumbnail pixels of its own.
    return QImage(bitmap.data(), bitmap.width(), bitmap.height(), bitmap.stride(), QImage::Format_BGR888).copy();
}

} // namespace

TVidoeItemFrm::TVidoeItemFrm(TVideoListFrm& list, TPfDataAdapter& adapter, QWidget* parent)
    : QFrame(parent), list_(list), adapter_(adapter), info_(std::make_unique<TMediaInfo>()) {
    // As wide as the list; the controls keep their places from the left.
    setFixedHeight(52);
    setMinimumWidth(730);
    buildControls();
    wireEvents();
}

TVidoeItemFrm::~TVidoeItemFrm() = default;

void TVidoeItemFrm::buildControls() {
    spnlVideoItem = make<QFrame>(this, "spnlVideoItem");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(spnlVideoItem);
    spnlVideoItem->setProperty("skinSection", QStringLiteral("COLHEADER"));
    btnPopupEffect = makeButton(spnlVideoItem, "btnPopupEffect", tr("编辑特效"), QRect(4, 14, 24, 24));
    ShowEffectMark(false);
    spnlImgBorder = make<QFrame>(spnlVideoItem, "spnlImgBorder");
    spnlImgBorder->setGeometry(36, 4, 66, 45);
    imgSlit = make<QLabel>(spnlImgBorder, "imgSlit");
    imgSlit->setGeometry(2, 2, 62, 41);
    imgSlit->setToolTip(tr("点击查看媒体信息"));
    lblSourceName = makeLabel(spnlVideoItem, "lblSourceName", tr("未知"), QRect(110, 0, 155, 52));
    lblExt = makeLabel(spnlVideoItem, "lblExt", tr("未知"), QRect(268, 0, 56, 52));
    lblLength = makeLabel(spnlVideoItem, "lblLength", tr("[未知]"), QRect(328, 0, 76, 52));
    imgProfile = make<QLabel>(spnlVideoItem, "imgProfile");
    imgProfile->setGeometry(410, 5, 42, 42);
    // A starting picture; ApplyProfile changes the tooltip and the name beside it but not this
    // image.
    imgProfile->setPixmap(QPixmap(adapter_.AppFolder + QStringLiteral("Resource/mp4.png")));
    imgProfile->setToolTip(tr("选择转换方案"));
    lblProfileName = makeLabel(spnlVideoItem, "lblProfileName", tr("请选择转换方案"), QRect(456, 0, 118, 52));
    lblProfileName->setWordWrap(true);
    lblSize_C = makeLabel(spnlVideoItem, "lblSize_C", tr("未知"), QRect(576, 0, 66, 52));
    // No place is given here because ShowGauge sets it. That call needs both this label and the
    // gauge, so it comes after the two are made.
    lblStatu = makeLabel(spnlVideoItem, "lblStatu", tr("未转换"), QRect());
    lblStatu->setWordWrap(true); // a longer state takes two lines, not a cut
    sprgrsbrCvt = make<QProgressBar>(spnlVideoItem, "sprgrsbrCvt");
    sprgrsbrCvt->setGeometry(644, 28, 64, 16);
    sprgrsbrCvt->setRange(0, 100);
    sprgrsbrCvt->setFormat(QStringLiteral("%p%"));
    ShowGauge(false);
    btnUp = makeButton(spnlVideoItem, "btnUp", tr("上移"), QRect(711, 2, 16, 16));
    SetButtonImage(btnUp, adapter_.AppFolder, 5, QStringLiteral("\u25b2"));
    btnDown = makeButton(spnlVideoItem, "btnDown", tr("下移"), QRect(711, 18, 16, 16));
    SetButtonImage(btnDown, adapter_.AppFolder, 4, QStringLiteral("\u25bc"));
    btnDel = makeButton(spnlVideoItem, "btnDel", tr("移除"), QRect(711, 34, 16, 16));
    SetButtonImage(btnDel, adapter_.AppFolder, 2, QStringLiteral("\u2715"));
    for (QToolButton* button : {btnUp, btnDown, btnDel})
        button->hide();
}

void TVidoeItemFrm::wireEvents() {
    // A press goes to the child under the pointer, so the children are watched as well as the
    // panel. The up, down and remove buttons are left out, so a left click on them does not select
    // the row.
    for (QWidget* bound : std::initializer_list<QWidget*>{spnlVideoItem, lblSourceName, lblExt, lblLength, imgProfile,
                                                          lblProfileName, lblSize_C, lblStatu, imgSlit, btnPopupEffect})
        bound->installEventFilter(this);
    connect(btnDel, &QToolButton::clicked, this, &TVidoeItemFrm::btnDelClick);
    connect(btnUp, &QToolButton::clicked, this, &TVidoeItemFrm::btnUpClick);
    connect(btnDown, &QToolButton::clicked, this, &TVidoeItemFrm::btnDownClick);
    connect(btnPopupEffect, &QToolButton::clicked, this, &TVidoeItemFrm::btnPopupEffectClick);
}

bool TVidoeItemFrm::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter:
        // Children send these events too, and they are ignored. Qt sends the panel no Leave when
        // the pointer moves onto one of its children, so the buttons stay up across the whole row.
        if (watched == spnlVideoItem)
            spnlVideoItemMouseEnter();
        break;
    case QEvent::Leave:
        if (watched == spnlVideoItem)
            spnlVideoItemMouseLeave();
        break;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The selection step runs at the press, before the release below opens anything.
        spnlVideoItemMouseDown(mouse->button(), mouse->modifiers(), mouse->position().toPoint());
        // A label ignores the press, and Qt would hand it on to the panel,
        // which is watched too: a second selection step would undo a Ctrl
        // or Shift click. Taken here, it ends where it landed; the effects
        // button still needs it to click.
        if (watched != btnPopupEffect)
            return true;
        break;
    }
    case QEvent::MouseButtonRelease:
        // The two pictures are plain labels without a click signal, so a left release delivered to
        // them counts as the click.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (watched == imgSlit)
                imgSlitClick();
            else if (watched == imgProfile)
                imgProfileClick();
        }
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// The source

void TVidoeItemFrm::AttachSource(std::unique_ptr<IInspector> inspector) {
    inspector_ = std::move(inspector);
    // The facts are kept in the row because the estimate and both option builders need them again
    // later.
    source_ = SourceFactsOf(*inspector_);
    // The calls with a leading :: go to free functions of the same name; without it the member
    // would hide them.
    TMediaInfo& info = *info_;
    ::AttachSource(info, source_);
    lblSourceName->setText(info.FileName);
    lblSourceName->setToolTip(info.FileName);
    // Only the part after the last dot is shown, so "a.b.mkv" gives "mkv".
    lblExt->setText(QFileInfo(info.FileName).suffix().remove(u'.'));
    if (!info.DurationText.isEmpty())
        lblLength->setText(info.DurationText);
    // Without a video stream there is no frame to show; the picture stays empty and the rest of
    // the row is complete.
    if (source_.VideoStreamCount <= 0)
        return;
    // A failed decode or copy is logged and costs only the thumbnail; the texts set above remain.
    if (!inspector_->DecodeNextFrame(-1)) {
        adapter_.Log(tr("***解码出现错误: %1").arg(FromEngine(inspector_->LastError())));
        return;
    }
    ffe::Bitmap bitmap;
    if (!inspector_->CopyToBitmap(bitmap)) {
        adapter_.Log(tr("***添加到位图失败, 错误: %1").arg(FromEngine(inspector_->LastError())));
        return;
    }
    thumbnail_ = ToImage(bitmap);
    drawThumbnail();
}

void TVidoeItemFrm::drawThumbnail() {
    QPixmap canvas(imgSlit->size());
    // The parts of the picture area that the frame does not cover stay black. With an empty target
    // nothing is drawn and the whole area is black.
    canvas.fill(Qt::black);
    const QRect target = fitRect(canvas.rect(), thumbnail_.width(), thumbnail_.height());
    if (!target.isEmpty()) {
        // The painter ends with this block, before the pixmap is handed to the label.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, thumbnail_);
    }
    imgSlit->setPixmap(canvas);
}

// ---------------------------------------------------------------------------
// Profile, estimate, state

void TVidoeItemFrm::ApplyProfile(TProfile* profile) {
    // A null profile leaves the row with what it had.
    if (!profile)
        return;
    ::ApplyProfile(*info_, profile);
    imgProfile->setToolTip(profile->FullName + QStringLiteral("\r\n") + profile->Desc);
    lblProfileName->setText(profile->FullName);
    // Comes after the profile is applied, since the estimate is computed from the record it
    // changed.
    UpdateSizeEstimate();
}

void TVidoeItemFrm::UpdateSizeEstimate() {
    // A bit rate that is not a number leaves the last estimate.
    if (const auto text = SizeEstimateText(*info_, source_))
        lblSize_C->setText(*text);
}

// Codes: 0 finished, 1 progress with a percent, 2 paused, 3 resumed, 4 stopped, 5 stopping, 6
// waiting. paused_ and waiting_ carry over between calls, since the text for 1 and 3 depends on
// what came before. Converting in the record and the disabled profile picture mark a locked row;
// codes 1 and 6 set both, 0 and 4 release both.
void TVidoeItemFrm::SetState(int code, int percent) {
    TMediaInfo& info = *info_;
    switch (code) {
    case 0:
        lblStatu->setText(tr("转换完成"));
        ShowGauge(false);
        imgProfile->setEnabled(true);
        info.Converting = false;
        paused_ = waiting_ = false;
        break;
    case 1:
        // A progress sent just before a pause arrives after it: the row
        // stays paused, with the percent it had reached.
        lblStatu->setText(paused_ ? tr("暂停中") : tr("转换中..."));
        lblStatu->setToolTip(QString());
        // Values out of range are pulled in: 130 shows as 100 and -5 as 0.
        sprgrsbrCvt->setValue(std::clamp(percent, 0, 100));
        ShowGauge(true);
        imgProfile->setEnabled(false);
        // The pointer may already be over the row, and the mouse handler decides about this button
        // only on entering.
        btnDel->hide();
        info.Converting = true;
        // Progress shows that the task has left the queue.
        waiting_ = false;
        break;
    case 2:
        lblStatu->setText(tr("暂停中"));
        // The gauge, its percent and the lock stay as they are during a pause.
        paused_ = true;
        break;
    case 3:
        // A row paused while still in the queue goes back to waiting: codes 6, 2, 3 end in the
        // waiting text, while 1, 2, 3 end in the converting text.
        lblStatu->setText(waiting_ ? tr("等待中") : tr("转换中..."));
        paused_ = false;
        break;
    case 4:
        lblStatu->setText(tr("已终止"));
        sprgrsbrCvt->setValue(0);
        ShowGauge(false);
        imgProfile->setEnabled(true);
        info.Converting = false;
        // The stop has been carried out, so the request is cleared along with Converting.
        info.StopRequested = false;
        paused_ = waiting_ = false;
        break;
    // The stop is not complete yet: Converting and the locked picture are left alone until an end
    // state such as 4 arrives.
    case 5:
        lblStatu->setText(tr("正在终止..."));
        sprgrsbrCvt->setValue(0);
        ShowGauge(false);
        paused_ = waiting_ = false;
        break;
    case 6:
        // Its task is added but waits for a free encoder: locked as a
        // converting row is.
        lblStatu->setText(tr("等待中"));
        lblStatu->setToolTip(QString());
        ShowGauge(false);
        imgProfile->setEnabled(false);
        btnDel->hide();
        info.Converting = true;
        waiting_ = true;
        paused_ = false;
        break;
    default:
        // An unknown code shows a message and leaves the row's state untouched.
        list_.Dialogs().Information(tr("发生错误!"));
        break;
    }
}

// Belongs after SetState(0), which would otherwise overwrite this text. The tooltip lasts until
// code 1 or 6 clears it in a later run.
void TVidoeItemFrm::ShowWarning(const QString& warning) {
    lblStatu->setText(tr("完成\n(有警告)"));
    lblStatu->setToolTip(warning);
}

// The state stands above the gauge while it shows, else in the middle of
// the row like the other columns.
void TVidoeItemFrm::ShowGauge(bool shown) {
    sprgrsbrCvt->setVisible(shown);
    lblStatu->setGeometry(shown ? QRect(644, 4, 64, 22) : QRect(644, 0, 64, 52));
}

void TVidoeItemFrm::SetHighlight(bool selected) {
    spnlVideoItem->setProperty("skinSection", selected ? QStringLiteral("DRAGBAR") : QStringLiteral("COLHEADER"));
    // Qt does not re-evaluate style sheet rules when a property changes, so the panel is
    // unpolished and polished again to take on the new look.
    spnlVideoItem->style()->unpolish(spnlVideoItem);
    spnlVideoItem->style()->polish(spnlVideoItem);
    spnlVideoItem->update();
}

void TVidoeItemFrm::ShowEffectMark(bool hasEffects) {
    // Picture 6 with a filled star marks a row with effects, picture 7 with a hollow star one
    // without.
    SetButtonImage(btnPopupEffect, adapter_.AppFolder, hasEffects ? 6 : 7,
                   hasEffects ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    btnPopupEffect->setToolTip(hasEffects ? tr("查看特效") : tr("编辑特效"));
}

// ---------------------------------------------------------------------------
// The task's records

ffe::TInputOptions TVidoeItemFrm::BuildInputOptions() const { return ::BuildInputOptions(*info_, source_); }

bool TVidoeItemFrm::BuildOutputOptions(ffe::TOutputOptions& options, QString& error) const {
    // The output folder is read at this moment, so the one set in the adapter when the task is
    // built is the one used.
    return ::BuildOutputOptions(*info_, adapter_.OutputFolder, DefaultRandomLetters(), options, error);
}

// ---------------------------------------------------------------------------
// Handlers

void TVidoeItemFrm::spnlVideoItemMouseEnter() {
    // A converting row cannot be removed.
    btnDel->setVisible(sprgrsbrCvt->isHidden() && !list_.IsRunning(this));
    // Moving is offered in every state; only removal depends on the conversion.
    btnUp->show();
    btnDown->show();
}

void TVidoeItemFrm::spnlVideoItemMouseLeave() {
    for (QToolButton* button : {btnUp, btnDown, btnDel})
        button->hide();
}

void TVidoeItemFrm::spnlVideoItemMouseDown(Qt::MouseButton, Qt::KeyboardModifiers modifiers, QPoint) {
    // The button and position are not used, so a right press selects too. SelectRow's answer sets
    // the highlight, which can therefore also be taken away by a click.
    SetHighlight(list_.SelectRow(info_->Key, modifiers, info_.get()));
}

void TVidoeItemFrm::btnDelClick() { list_.RemoveRow(this); }

void TVidoeItemFrm::btnUpClick() { list_.MoveRowUp(this); }

void TVidoeItemFrm::btnDownClick() { list_.MoveRowDown(this); }

void TVidoeItemFrm::imgProfileClick() {
    const QPoint topLeft = imgProfile->mapToGlobal(QPoint(0, 0));
    // The point lies at the picture's right edge, 18 pixels above its top: a 42-pixel picture at
    // (500, 300) gives (542, 282).
    emit profileChooserRequested(QPoint(topLeft.x() + imgProfile->width(), topLeft.y() - 18));
}

void TVidoeItemFrm::imgSlitClick() { emit itemPropertyRequested(info_->InfoText); }

void TVidoeItemFrm::btnPopupEffectClick() { emit effectEditorRequested(); }
