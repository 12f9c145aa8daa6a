/*
 * Runs the effects dialog: a clip range, a crop and a watermark are edited in widgets first and
 * reach the current item through the three Apply methods, while the Reset methods remove them from
 * it. On first show the item is taken, playback starts and its enabled effects are loaded into the
 * pages. Crop holds the frame geometry; mouse events from TCropFrame change it, and the frame
 * widget, the masks and the margin edits then follow it. The enabled state of each page's apply
 * button also tells the finish button which pages to apply.
 */
#include "FMEffects.h"

#include <cmath>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

#include "PlayerButtons.h"
#include "TrackBar.h"
#include "UiDialogs.h"
#include "UnitNamedControls.h"
#include "UnitPfDataAdapter.h"
#include "VideoSurface.h"

namespace {

// Crop is constructed with the same two numbers in the class declaration. masksFollowFrame mixes
// both sources, so they must change together.
constexpr int AreaW = 345, AreaH = 260;
const QColor FrameColour(127, 192, 255);

// NWSE is the diagonal from top left to bottom right, which Qt calls FDiag; NESW is the other one,
// BDiag.
Qt::CursorShape CursorOf(CropHandle handle) {
    switch (handle) {
    case CropHandle::NWSE: return Qt::SizeFDiagCursor;
    case CropHandle::NESW: return Qt::SizeBDiagCursor;
    case CropHandle::NS: return Qt::SizeVerCursor;
    case CropHandle::WE: return Qt::SizeHorCursor;
    // Leaves the switch for the shared return, which also answers a value outside the enumerators.
    case CropHandle::Move: break;
    }
    return Qt::SizeAllCursor;
}

QWidget* Mask(QWidget* parent, const char* name) {
    auto* mask = make<QWidget>(parent, name);
    // A plain QWidget does not fill itself from its palette unless told to; without this the mask
    // would not be black.
    mask->setAutoFillBackground(true);
    QPalette palette = mask->palette();
    palette.setColor(QPalette::Window, Qt::black);
    mask->setPalette(palette);
    return mask;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, QRect at) {
    auto* button = make<QPushButton>(parent, name);
    button->setText(text);
    button->setGeometry(at);
    return button;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text, QRect at) {
    auto* label = make<QLabel>(parent, name);
    label->setText(text);
    label->setGeometry(at);
    return label;
}

QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name, const QString& text, QRect at) {
    auto* edit = make<QLineEdit>(parent, name);
    edit->setReadOnly(true);
    edit->setText(text);
    edit->setGeometry(at);
    return edit;
}

// The range keeps the value within 0..100, so ApplyWaterMark can take it without a check of its
// own.
QSpinBox* Percent(QWidget* parent, const char* name, QRect at) {
    auto* spin = make<QSpinBox>(parent, name);
    spin->setRange(0, 100);
    spin->setGeometry(at);
    return spin;
}

// The reverse of the style part of FontOf; a style added to one has to be added to the other.
TFontStyles StyleOf(const QFont& font) {
    TFontStyles style;
    style.setFlag(TFontStyle::fsBold, font.bold());
    style.setFlag(TFontStyle::fsItalic, font.italic());
    style.setFlag(TFontStyle::fsUnderline, font.underline());
    style.setFlag(TFontStyle::fsStrikeOut, font.strikeOut());
    return style;
}

QFont FontOf(const TWarterMarkEft& mark) {
    QFont font(mark.FontName, mark.FontSize);
    font.setBold(mark.FontStyle.testFlag(TFontStyle::fsBold));
    font.setItalic(mark.FontStyle.testFlag(TFontStyle::fsItalic));
    font.setUnderline(mark.FontStyle.testFlag(TFontStyle::fsUnderline));
    font.setStrikeOut(mark.FontStyle.testFlag(TFontStyle::fsStrikeOut));
    return font;
}

// A mark without a name or with size 0 counts as having no font, and the sample then keeps the
// font it already shows.
bool HasOwnFont(const TWarterMarkEft& mark) {
    return !mark.FontName.isEmpty() && mark.FontSize != 0;
}

} // namespace

// Widgets come first, then the pages, then the connections, since each step uses pointers set by
// the one before. The player is handed over last, when controls_ exists and the handlers are in
// place.
TEffectForm::TEffectForm(TPfDataAdapter& adapter, std::unique_ptr<IPlayer> player,
                         IUiDialogs& dialogs, QWidget* parent)
    : QDialog(parent), adapter_(adapter), dialogs_(dialogs) {
    setObjectName(QStringLiteral("FMEffects"));
    setWindowTitle(tr("编辑影片效果"));
    createControls();
    createPages();
    wireEvents();
    controls_->SetPlayer(std::move(player));
    // Checked after the wiring, so that its handler sets the page up.
    chkAlowWM->setChecked(true);
    EnablePlayerControls(false);
}

// Playback ends while the video surface and the other child widgets still exist; the QWidget base
// deletes those after this body.
TEffectForm::~TEffectForm() {
    controls_->StopPlayer();
}

int64_t TEffectForm::FileDuration() const {
    return controls_->Track().FileDuration;
}

int64_t TEffectForm::TrackTime() const {
    return controls_->Track().TrackTime;
}

void TEffectForm::createControls() {
    // Everything is placed by absolute coordinates, so the size is fixed.
    setFixedSize(740, 575);
    lblOVdo = Label(this, "lblOVdo", tr("视频预览区"), {12, 8, 120, 18});
    lblEVdo = Label(this, "lblEVdo", tr("视频编辑区"), {382, 8, 120, 18});

    spnlOriginalVdo = make<TVideoSurface>(this, "spnlOriginalVdo");
    spnlOriginalVdo->setGeometry(12, 30, AreaW, AreaH);
    // The masks are children of the video surface and hide the strips that the crop would cut
    // away. Their geometry is set by masksFollowFrame.
    spnlhideTop = Mask(spnlOriginalVdo, "spnlhideTop");
    spnlhideLeft = Mask(spnlOriginalVdo, "spnlhideLeft");
    spnlhideRight = Mask(spnlOriginalVdo, "spnlhideRight");
    spnlhideBtm = Mask(spnlOriginalVdo, "spnlhideBtm");
    sbtbtnCanPlay = playerbuttons::MakeBigPlay(spnlOriginalVdo, "sbtbtnCanPlay", tr("开始播放"), 40);
    // Centres the 48 px button: x is (345 - 48) / 2 = 148 and y is (260 - 48) / 2 = 106.
    sbtbtnCanPlay->setGeometry((AreaW - 48) / 2, (AreaH - 48) / 2, 48, 48);
    sbtbtnCanPlay->hide();

    spnlOpparea = Label(this, "spnlOpparea", tr("实际影片效果根据不同分辨率而定"),
                        {382, 30, AreaW, AreaH});
    spnlOpparea->setAlignment(Qt::AlignCenter);
    spnlOpparea->setStyleSheet(QStringLiteral("background: black; color: gray;"));
    // As a child of the editing area, the frame widget can take Crop.Frame directly as its
    // geometry: both are in area coordinates.
    pbPreview = new TCropFrame(spnlOpparea);
    pbPreview->setObjectName(QStringLiteral("pbPreview"));
    pbPreview->setGeometry(Crop.Frame);
    Shape1 = make<QFrame>(spnlOpparea, "Shape1");
    Shape1->setStyleSheet(QStringLiteral("border: 1px solid rgb(127, 192, 255);"));
    // The outline is raised over the frame during a drag, so it must let the mouse through to the
    // frame below.
    Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Shape1->hide();
    lblWMInfo = Label(spnlOpparea, "lblWMInfo", tr("示例水印文字"), {0, 0, 10, 10});
    // The sample text lies on top of the frame too and would otherwise block presses on it.
    lblWMInfo->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSampleFont(QFont(QStringLiteral("Microsoft Sans Serif"), 9), Qt::white);
    lblWMInfo->hide();

    MakePlayerWidgets(this, {.Process = {12, 298, 717, 24},
                             .Times = {191, 330},
                             .Buttons = {12, 326},
                             .VolumeWidth = 100});
    btnSetBegin = make<QToolButton>(this, "btnSetBegin");
    btnSetBegin->setText(tr("设置起始时间点"));
    btnSetBegin->setGeometry(470, 326, 125, 24);
    btnSetEnd = make<QToolButton>(this, "btnSetEnd");
    btnSetEnd->setText(tr("设置结束时间点"));
    btnSetEnd->setGeometry(604, 326, 125, 24);

    btnClearall = make<QToolButton>(this, "btnClearall");
    btnClearall->setText(tr("清除所有特效"));
    btnClearall->setGeometry(500, 540, 110, 26);
    btnAllEffect = make<QToolButton>(this, "btnAllEffect");
    btnAllEffect->setText(tr("完成"));
    btnAllEffect->setGeometry(619, 540, 110, 26);

    // Needs the widgets made above, because it hands their pointers to the shared controls.
    setUpPlayerControls();
    masksFollowFrame();
}

void TEffectForm::setUpPlayerControls() {
    controls_ = std::make_unique<TPlayerControls>(
        adapter_, ShowError, Item, *this,
        TPlayerControls::Form{
            spnlOriginalVdo, sbtbtnCanPlay, {btnSetBegin, btnSetEnd}, 10, true, true});
    // A clip loaded before the bar had its size shows again on it.
    controls_->Opened = [this](int64_t, int, int) {
        if (Item && Item->Clip && Item->Clip->Enabled)
            strckbrProcess->SetSelection(Item->Clip->SelStart, Item->Clip->SelEnd);
    };
}

// The order of the addTab calls fixes the page numbers: clip 0, crop 1, watermark 2. showApplied
// and StartPage depend on it.
void TEffectForm::createPages() {
    lTSPageEffect = make<QTabWidget>(this, "lTSPageEffect");
    lTSPageEffect->setGeometry(12, 358, 717, 174);

    // Created without a parent; addTab below gives the page to the tab widget, which then owns it.
    // The other two pages work the same way.
    auto* clip = new QWidget;
    Label(clip, "lblStartT", tr("开始时间点："), {20, 20, 100, 22});
    sTimePickerStart = ReadOnlyEdit(clip, "sTimePickerStart", QStringLiteral("00:00:00"),
                                    {120, 20, 100, 22});
    Label(clip, "lblEndT", tr("结束时间点："), {260, 20, 100, 22});
    sTimePickerEnd = ReadOnlyEdit(clip, "sTimePickerEnd", QStringLiteral("00:00:00"),
                                  {360, 20, 100, 22});
    auto* durTips = Label(clip, "lblDurTips",
                          tr("提示: 您可以在影片的播放进度中点击 [设置开时间点] 和 [结束时间点] "
                             "来设定影片时长."),
                          {20, 56, 670, 36});
    durTips->setWordWrap(true);
    sbtbtnDuraOK = Button(clip, "sbtbtnDuraOK", tr("应用"), {500, 100, 90, 26});
    sbtbtnDuraCancel = Button(clip, "sbtbtnDuraCancel", tr("重置时长"), {600, 100, 90, 26});
    // Stays off until the marked begin lies before the marked end.
    sbtbtnDuraOK->setEnabled(false);
    lTSPageEffect->addTab(clip, tr("  时长编辑  "));

    auto* crop = new QWidget;
    Label(crop, "lblMarTop", tr("上边距(%)："), {20, 14, 90, 22});
    // A plain 0 parses as a number, unlike the 0% that ResetCrop writes, so an untouched edit does
    // not spoil the check once another margin changes.
    editTop = ReadOnlyEdit(crop, "editTop", QStringLiteral("0"), {110, 14, 60, 22});
    Label(crop, "lblMarLeft", tr("左边距(%)："), {190, 14, 90, 22});
    editLeft = ReadOnlyEdit(crop, "editLeft", QStringLiteral("0"), {280, 14, 60, 22});
    Label(crop, "lblMarRight", tr("右边距(%)："), {360, 14, 90, 22});
    editRight = ReadOnlyEdit(crop, "editRight", QStringLiteral("0"), {450, 14, 60, 22});
    Label(crop, "lblMarBtm", tr("下边距(%)："), {530, 14, 90, 22});
    editBtm = ReadOnlyEdit(crop, "editBtm", QStringLiteral("0"), {620, 14, 60, 22});
    auto* clipTips = Label(crop, "lblClipTips",
                           tr("提示: 您可以拖动和缩放 [视频编辑区] 的蓝色框体以此来更改视频图像的"
                              "大小和边距, 在视频预览区可以看到更改后的效果."),
                           {20, 48, 670, 40});
    clipTips->setWordWrap(true);
    sbtbtnMarOK = Button(crop, "sbtbtnMarOK", tr("应用"), {500, 100, 90, 26});
    sbtbtnMarCancel = Button(crop, "sbtbtnMarCancel", tr("重置图像"), {600, 100, 90, 26});
    sbtbtnMarOK->setEnabled(false);
    lTSPageEffect->addTab(crop, tr("  图像剪辑  "));

    auto* mark = new QWidget;
    chkAlowWM = make<QCheckBox>(mark, "chkAlowWM");
    chkAlowWM->setText(tr("在输出视频中使用水印效果 (当前版本暂不支持颜色预览和 [视频预览区] 预览)"));
    chkAlowWM->setGeometry(20, 10, 670, 22);
    editWMContent = make<QLineEdit>(mark, "editWMContent");
    editWMContent->setGeometry(20, 40, 560, 24);
    btnWMFont = make<QToolButton>(mark, "btnWMFont");
    btnWMFont->setText(tr("字体"));
    btnWMFont->setToolTip(tr("设置文字样式"));
    btnWMFont->setGeometry(600, 40, 90, 24);
    Label(mark, "lblWMTop", tr("上边距："), {20, 76, 60, 22});
    editWRTop = Percent(mark, "editWRTop", {80, 76, 60, 22});
    Label(mark, "lblper1", QStringLiteral("%"), {144, 76, 16, 22});
    Label(mark, "lblWMLeft", tr("左边距："), {180, 76, 60, 22});
    editWRLeft = Percent(mark, "editWRLeft", {240, 76, 60, 22});
    Label(mark, "lblper2", QStringLiteral("%"), {304, 76, 16, 22});
    sbtbtnWMOK = Button(mark, "sbtbtnWMOK", tr("应用"), {500, 100, 90, 26});
    sbtbtnWMCancel = Button(mark, "sbtbtnWMCancel", tr("重置水印"), {600, 100, 90, 26});
    // The offsets and the apply button wait for some text; editWMContentChange switches them.
    editWRTop->setEnabled(false);
    editWRLeft->setEnabled(false);
    sbtbtnWMOK->setEnabled(false);
    lTSPageEffect->addTab(mark, tr("  水印效果  "));
}

void TEffectForm::wireEvents() {
    connect(btnSetBegin, &QToolButton::clicked, this, &TEffectForm::btnSetBeginClick);
    connect(btnSetEnd, &QToolButton::clicked, this, &TEffectForm::btnSetEndClick);
    connect(sbtbtnDuraOK, &QPushButton::clicked, this, &TEffectForm::sbtbtnDuraOKClick);
    connect(sbtbtnDuraCancel, &QPushButton::clicked, this, &TEffectForm::sbtbtnDuraCancelClick);
    connect(pbPreview, &TCropFrame::MouseDown, this, &TEffectForm::pbPreviewMouseDown);
    connect(pbPreview, &TCropFrame::MouseMove, this, &TEffectForm::pbPreviewMouseMove);
    connect(pbPreview, &TCropFrame::MouseUp, this, &TEffectForm::pbPreviewMouseUp);
    // The four edits share one slot, which finds out through sender() which of them changed.
    for (QLineEdit* edit : {editTop, editLeft, editRight, editBtm})
        connect(edit, &QLineEdit::textChanged, this, &TEffectForm::editTopChange);
    connect(sbtbtnMarOK, &QPushButton::clicked, this, &TEffectForm::sbtbtnMarOKClick);
    connect(sbtbtnMarCancel, &QPushButton::clicked, this, &TEffectForm::sbtbtnMarCancelClick);
    connect(chkAlowWM, &QCheckBox::toggled, this, &TEffectForm::chkAlowWMClick);
    connect(editWMContent, &QLineEdit::textChanged, this, &TEffectForm::editWMContentChange);
    connect(editWRTop, &QSpinBox::textChanged, this, &TEffectForm::editWRTopChange);
    connect(editWRLeft, &QSpinBox::textChanged, this, &TEffectForm::editWRLeftChange);
    connect(btnWMFont, &QToolButton::clicked, this, &TEffectForm::btnWMFontClick);
    connect(sbtbtnWMOK, &QPushButton::clicked, this, &TEffectForm::sbtbtnWMOKClick);
    connect(sbtbtnWMCancel, &QPushButton::clicked, this, &TEffectForm::sbtbtnWMCancelClick);
    connect(btnClearall, &QToolButton::clicked, this, &TEffectForm::btnClearallClick);
    connect(btnAllEffect, &QToolButton::clicked, this, &TEffectForm::btnAllEffectClick);
}

// A dialog gets a show event each time it is shown again. The flag keeps a later one from
// reloading the item over edits in progress.
void TEffectForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// QDialog's accept and reject both end here, so the player is released whichever way the dialog
// closes.
void TEffectForm::done(int result) {
    controls_->ReleasePlayer();
    QDialog::done(result);
}

void TEffectForm::FormShow() {
    Item = adapter_.CurrentItem;
    // Without an item nothing plays or loads, and the page handlers and Apply methods check Item
    // again for themselves.
    if (!Item)
        return;
    controls_->Play();
    LoadEffects();
}

void TEffectForm::EnablePlayerControls(bool on) {
    controls_->EnableControls(on);
}

// Fills the pages from the item. Setting the widgets fires their change signals, so the apply
// buttons for crop and watermark are re-evaluated on the way.
void TEffectForm::LoadEffects() {
    lTSPageEffect->setCurrentIndex(StartPage);
    if (!Item)
        return;
    // A clip that was only begun shows nothing of itself; the applied crop
    // and watermark still go into the output, so they are shown.
    if (Item->Clip && Item->Clip->Enabled) {
        const TDurationEft& clip = *Item->Clip;
        strckbrProcess->SetSelection(clip.SelStart, clip.SelEnd);
        BeginTime = clip.StartTime;
        // The item keeps start and length while the form works with two ends: a start of 5000 and
        // a duration of 15000 give an end of 20000.
        EndTime = clip.StartTime + clip.Duration;
        sTimePickerStart->setText(TPositionTrack::TimeText(BeginTime));
        sTimePickerEnd->setText(TPositionTrack::TimeText(EndTime));
    }
    if (Item->Crop && Item->Crop->Enabled) {
        const TCropEft& crop = *Item->Crop;
        const CropMargins margins{crop.Top, crop.Left, crop.Right, crop.Bottom};
        // The model turns the percentages into a frame first; the widget and the masks then read
        // that frame.
        Crop.SetMargins(margins);
        pbPreview->setGeometry(Crop.Frame);
        masksFollowFrame();
        // A negative digit count avoids the cut to four characters, so opening and finishing the
        // dialog does not shorten the stored margins that far.
        showMargins(margins, -1);
    }
    if (Item->WaterMark && Item->WaterMark->Enabled) {
        const TWarterMarkEft& mark = *Item->WaterMark;
        chkAlowWM->setChecked(true);
        editWMContent->setText(mark.Text);
        // The boxes hold whole percents, so a stored fraction is dropped: 12.7 shows as 12.
        editWRTop->setValue(static_cast<int>(mark.Top));
        editWRLeft->setValue(static_cast<int>(mark.Left));
        // Set here as well, since editWMContentChange does not run when the text is unchanged and
        // does not copy blank text.
        lblWMInfo->setText(mark.Text);
        if (HasOwnFont(mark))
            setSampleFont(FontOf(mark), QColor::fromRgb(mark.FontColor));
        placeSample();
    }
    // Runs even when the item has no effects, which clears the ticks.
    showApplied();
}

void TEffectForm::showApplied() {
    // A missing item, a missing effect and one that is not enabled all read as not applied. The
    // entries follow the page order.
    const bool applied[] = {Item && Item->Clip && Item->Clip->Enabled, Item && Item->Crop && Item->Crop->Enabled,
                            Item && Item->WaterMark && Item->WaterMark->Enabled};
    const QIcon tick = style()->standardIcon(QStyle::SP_DialogApplyButton);
    for (int page = 0; page < 3; ++page) {
        lTSPageEffect->setTabIcon(page, applied[page] ? tick : QIcon());
        lTSPageEffect->setTabToolTip(page, applied[page] ? tr("已应用, 转换时生效") : QString());
    }
}

// Must run after each change of Crop.Frame. For a frame at 50, 30 of 200 x 150, the right mask is
// 345 - 200 - 50 = 95 wide and starts at x 250; the bottom one is 260 - 150 - 30 = 80 high and
// starts at y 180. The side masks run the full height and overlap the others in the corners, which
// does not show as they have one colour.
void TEffectForm::masksFollowFrame() {
    spnlhideTop->setGeometry(0, 0, AreaW, Crop.TopMask());
    spnlhideLeft->setGeometry(0, 0, Crop.LeftMask(), AreaH);
    spnlhideRight->setGeometry(AreaW - Crop.RightMask(), 0, Crop.RightMask(), AreaH);
    spnlhideBtm->setGeometry(0, AreaH - Crop.BottomMask(), AreaW, Crop.BottomMask());
    for (QWidget* mask : {spnlhideTop, spnlhideLeft, spnlhideRight, spnlhideBtm})
        mask->raise();
    // Raised last, or the masks just raised would cover the play button.
    sbtbtnCanPlay->raise();
}

// digits < 0: the stored values as they are; otherwise the first `digits`
// characters of each.
void TEffectForm::showMargins(const CropMargins& m, int digits) {
    // The count includes the decimal point: with 4, 15.3846 becomes 15.3 and 7.24638 becomes 7.24.
    // QString::number itself gives at most 6 significant digits.
    const auto text = [digits](double v) {
        const QString s = QString::number(v);
        return digits < 0 ? s : s.left(digits);
    };
    // Each changed edit fires editTopChange while the later ones still hold old text. The last one
    // to change sees the complete set and decides the state of the apply button.
    editTop->setText(text(m.Top));
    editLeft->setText(text(m.Left));
    editRight->setText(text(m.Right));
    editBtm->setText(text(m.Bottom));
}

// The four margin edits as numbers 0..100 that leave a picture.
bool TEffectForm::cropAcceptable(CropMargins* margins) const {
    // A text that is not a number, such as the 0% left by ResetCrop, clears its flag and fails the
    // whole check.
    bool ok[4];
    // The values are listed in the field order of CropMargins: top, left, right, bottom.
    const CropMargins m{editTop->text().toDouble(&ok[0]), editLeft->text().toDouble(&ok[1]),
                        editRight->text().toDouble(&ok[2]), editBtm->text().toDouble(&ok[3])};
    for (bool b : ok)
        if (!b)
            return false;
    for (double v : {m.Top, m.Left, m.Right, m.Bottom})
        if (!(v >= 0 && v <= 100))
            return false;
    // Opposite margins must leave something between them: 60 and 40 add up to 100 and are refused,
    // 60 and 39.9 pass.
    if (m.Top + m.Bottom >= 100 || m.Left + m.Right >= 100)
        return false;
    // Written on success alone; a caller that passes null just gets the yes or no.
    if (margins)
        *margins = m;
    return true;
}

// Marks the begin in two measures: the bar position goes to SelStart and the track time to
// BeginTime. The item gets just the bar position here; Enabled, StartTime and Duration wait for
// ApplyClip.
void TEffectForm::btnSetBeginClick() {
    if (!Item)
        return;
    const int at = strckbrProcess->value();
    strckbrProcess->SetSelection(at, strckbrProcess->SelEnd());
    sTimePickerStart->setText(TPositionTrack::TimeText(TrackTime()));
    BeginTime = TrackTime();
    // Equal times do not count as a range. EndTime is 0 until an end is marked, so marking a begin
    // first leaves the button off.
    sbtbtnDuraOK->setEnabled(BeginTime < EndTime);
    if (!Item->Clip)
        Item->Clip = std::make_unique<TDurationEft>();
    Item->Clip->SelStart = at;
}

void TEffectForm::btnSetEndClick() {
    if (!Item)
        return;
    const int at = strckbrProcess->value();
    // Moves one end of the selection and passes the other back unchanged.
    strckbrProcess->SetSelection(strckbrProcess->SelStart(), at);
    sTimePickerEnd->setText(TPositionTrack::TimeText(TrackTime()));
    EndTime = TrackTime();
    sbtbtnDuraOK->setEnabled(BeginTime < EndTime);
    if (!Item->Clip)
        Item->Clip = std::make_unique<TDurationEft>();
    Item->Clip->SelEnd = at;
}

// Copies the marked range into the item and enables it. A missing item fails silently, a bad range
// with a message; in both cases the item is left as it was.
bool TEffectForm::ApplyClip() {
    if (!Item)
        return false;
    if (BeginTime < 0 || BeginTime >= EndTime) {
        controls_->ReportError(tr("开始时间不能大于或等于结束时间"));
        return false;
    }
    if (!Item->Clip)
        Item->Clip = std::make_unique<TDurationEft>();
    TDurationEft& clip = *Item->Clip;
    clip.Enabled = true;
    clip.StartTime = BeginTime;
    // With a begin of 5000 and an end of 20000, the duration is 15000.
    clip.Duration = EndTime - BeginTime;
    clip.SelStart = strckbrProcess->SelStart();
    clip.SelEnd = strckbrProcess->SelEnd();
    return true;
}

// Takes effect on the item at once, without the apply button: the clip object is deleted, not
// merely disabled.
void TEffectForm::ResetClip() {
    sTimePickerStart->setText(QStringLiteral("00:00:00"));
    sTimePickerEnd->setText(QStringLiteral("00:00:00"));
    strckbrProcess->SetSelection(0, 0);
    BeginTime = EndTime = 0;
    if (Item)
        Item->Clip.reset();
    // Changing BeginTime and EndTime sends no signal, so the button has to be switched off by
    // hand.
    sbtbtnDuraOK->setEnabled(false);
}

void TEffectForm::sbtbtnDuraOKClick() {
    ApplyClip();
    showApplied();
}

void TEffectForm::sbtbtnDuraCancelClick() {
    ResetClip();
    showApplied();
}

// Besides answering whether p is on a handle, this sets the cursor of the frame widget, which is
// why some callers ignore the result.
bool TEffectForm::FrameHitTest(QPoint p) {
    const CropHandle hit = Crop.HitTest(p);
    pbPreview->setCursor(CursorOf(hit));
    return hit != CropHandle::Move;
}

void TEffectForm::pbPreviewMouseDown(Qt::MouseButton button, QPoint p) {
    FramePressed = true;
    pbPreview->update();
    if (button != Qt::LeftButton)
        return;
    // Fills Outline and decides whether the drag resizes or moves; the lines below read both.
    Crop.Press(p);
    if (Crop.Resizing)
        FrameHitTest(p);
    // Placed but not yet shown, so a click without movement does not flash an outline.
    Shape1->setGeometry(Crop.Outline);
}

void TEffectForm::pbPreviewMouseMove(Qt::MouseButtons buttons, QPoint p) {
    // Until the frame has been pressed once, moves change nothing, not even the cursor.
    if (!FramePressed)
        return;
    FrameHitTest(p);
    // Without a resize or a held left button this is plain hovering, and the cursor update above
    // is enough.
    if (!Crop.Resizing && !(buttons & Qt::LeftButton))
        return;
    Crop.Drag(p);
    // During a resize the mouse may leave the handle, so the cursor is set back to the one of the
    // handle that was pressed.
    if (Crop.Resizing)
        pbPreview->setCursor(CursorOf(Crop.PressCursor));
    Shape1->setGeometry(Crop.Outline);
    Shape1->show();
    Shape1->raise();
}

// Release must come first, since the widget, the masks and the margins are all taken from the new
// Frame. The frame widget stays put until now, which keeps the frame coordinates of the drag on
// one origin. The item is not touched; that is left to ApplyCrop.
void TEffectForm::pbPreviewMouseUp(Qt::MouseButton, QPoint) {
    Crop.Release();
    Shape1->hide();
    pbPreview->setGeometry(Crop.Frame);
    masksFollowFrame();
    // Changed texts fire editTopChange, which enables the apply button if the margins are
    // acceptable.
    showMargins(Crop.Margins(), 4);
    // The offsets of the sample are percentages of the frame, so it has to move when the frame
    // does.
    if (chkAlowWM->isChecked() && !editWMContent->text().trimmed().isEmpty())
        placeSample();
}

void TEffectForm::editTopChange() {
    // sender() is null when the slot is called directly; the check then rests on cropAcceptable
    // alone.
    auto* edit = qobject_cast<QLineEdit*>(sender());
    const bool zeroText = edit && edit->text() == QStringLiteral("0%");
    sbtbtnMarOK->setEnabled(!zeroText && cropAcceptable());
}

// Reads the edits and not the model, so what is stored is what the user sees: a margin shown as
// 15.3 is stored as 15.3.
bool TEffectForm::ApplyCrop() {
    if (!Item)
        return false;
    CropMargins m;
    if (!cropAcceptable(&m)) {
        // arg with four strings fills the places in one pass, so a % inside an edit's text is not
        // mistaken for a place.
        controls_->ReportError(tr("边距无效: 上 %1, 左 %2, 右 %3, 下 %4")
                        .arg(editTop->text(), editLeft->text(), editRight->text(),
                             editBtm->text()));
        return false;
    }
    if (!Item->Crop)
        Item->Crop = std::make_unique<TCropEft>();
    TCropEft& crop = *Item->Crop;
    crop.Enabled = true;
    crop.Left = m.Left;
    crop.Top = m.Top;
    crop.Right = m.Right;
    crop.Bottom = m.Bottom;
    return true;
}

// Puts the edits, the frame and the masks back and deletes the item's crop at once. The 0% text is
// the mark of a reset page, which editTopChange recognises and keeps from being applied.
void TEffectForm::ResetCrop() {
    for (QLineEdit* edit : {editTop, editLeft, editRight, editBtm})
        edit->setText(QStringLiteral("0%"));
    Crop.Reset();
    pbPreview->setGeometry(Crop.Frame);
    masksFollowFrame();
    if (Item)
        Item->Crop.reset();
    sbtbtnMarOK->setEnabled(false);
}

void TEffectForm::sbtbtnMarOKClick() {
    ApplyCrop();
    showApplied();
}

void TEffectForm::sbtbtnMarCancelClick() {
    ResetCrop();
    showApplied();
}

// Also runs when code sets the box, as the constructor does. It switches widgets only; the item's
// watermark changes in ApplyWaterMark and ResetWaterMark.
void TEffectForm::chkAlowWMClick(bool checked) {
    editWMContent->setEnabled(checked);
    btnWMFont->setEnabled(checked);
    lblWMInfo->setVisible(checked);
}

void TEffectForm::editWMContentChange(const QString& text) {
    const bool some = !text.trimmed().isEmpty();
    // Blank text leaves the previous sample wording in place instead of an empty label.
    if (some) {
        lblWMInfo->setText(text);
        lblWMInfo->adjustSize();
    }
    editWRTop->setEnabled(some);
    editWRLeft->setEnabled(some);
    sbtbtnWMOK->setEnabled(some);
    placeSample();
}

// Turns the two percentages into pixels inside the frame, then adds the frame's corner to get area
// coordinates. Fractions are cut: 33 % of a height of 260 is 85.8, so the label goes 85 px below
// the frame's top.
void TEffectForm::placeSample() {
    const QRect frame = Crop.Frame;
    const int top = static_cast<int>(std::trunc(editWRTop->value() / 100.0 * frame.height()));
    const int left = static_cast<int>(std::trunc(editWRLeft->value() / 100.0 * frame.width()));
    lblWMInfo->adjustSize();
    lblWMInfo->move(frame.left() + left, frame.top() + top);
    lblWMInfo->raise();
}

void TEffectForm::editWRTopChange(const QString& text) {
    // An empty box counts as 0.
    if (editWRTop->cleanText().isEmpty() || text.isEmpty())
        editWRTop->setValue(0);
    placeSample();
}

void TEffectForm::editWRLeftChange(const QString& text) {
    if (editWRLeft->cleanText().isEmpty() || text.isEmpty())
        editWRLeft->setValue(0);
    placeSample();
}

// The colour is kept in the palette, where btnWMFontClick reads it back. The label is resized for
// the new font but not moved; callers place it when needed.
void TEffectForm::setSampleFont(const QFont& font, const QColor& colour) {
    lblWMInfo->setFont(font);
    QPalette palette = lblWMInfo->palette();
    palette.setColor(QPalette::WindowText, colour);
    lblWMInfo->setPalette(palette);
    lblWMInfo->adjustSize();
}

void TEffectForm::btnWMFontClick() {
    QFont font = lblWMInfo->font();
    QColor colour = lblWMInfo->palette().color(QPalette::WindowText);
    // A font stored with the item takes precedence over the sample's as the starting choice in the
    // dialogs.
    if (Item && Item->WaterMark && HasOwnFont(*Item->WaterMark)) {
        font = FontOf(*Item->WaterMark);
        colour = QColor::fromRgb(Item->WaterMark->FontColor);
    }
    // Cancelling the font leaves the sample and ChosenFont as they were, and the colour is not
    // asked for.
    if (!dialogs_.ChooseFont(font))
        return;
    dialogs_.ChooseColor(colour); // cancelled: the colour stays
    // Held in the form until ApplyWaterMark copies it to the item.
    ChosenFont = TChosenFont{font, colour};
    setSampleFont(font, colour);
    placeSample();
}

bool TEffectForm::ApplyWaterMark() {
    if (!Item)
        return false;
    // Ticks the box through its handler, so the text, the font button and the sample are switched
    // on along with the applied mark.
    chkAlowWM->setChecked(true);
    if (!Item->WaterMark)
        Item->WaterMark = std::make_unique<TWarterMarkEft>();
    TWarterMarkEft& mark = *Item->WaterMark;
    mark.Enabled = true;
    mark.Text = editWMContent->text();
    mark.Left = editWRLeft->value();
    mark.Top = editWRTop->value();
    // With no font chosen in this dialog, an existing mark keeps its stored font and a new one
    // keeps its defaults.
    if (ChosenFont) {
        mark.FontName = ChosenFont->Font.family();
        mark.FontSize = ChosenFont->Font.pointSize();
        mark.FontColor = ChosenFont->Colour.rgb();
        mark.FontStyle = StyleOf(ChosenFont->Font);
    }
    return true;
}

void TEffectForm::ResetWaterMark() {
    editWRTop->setValue(0);
    editWRLeft->setValue(0);
    lblWMInfo->setText(tr("示例水印文字"));
    setSampleFont(QFont(QStringLiteral("Microsoft Sans Serif"), 9), Qt::white);
    chkAlowWM->setChecked(false);
    // If there was text, this fires editWMContentChange, which turns off the offsets and the apply
    // button but leaves the sample wording set above, since it skips blank text.
    editWMContent->clear();
    if (Item)
        Item->WaterMark.reset();
    sbtbtnWMOK->setEnabled(false);
}

void TEffectForm::sbtbtnWMOKClick() {
    ApplyWaterMark();
    showApplied();
}

void TEffectForm::sbtbtnWMCancelClick() {
    ResetWaterMark();
    showApplied();
}

// The item loses its three effects at once; the tabs are refreshed once at the end.
void TEffectForm::btnClearallClick() {
    ResetClip();
    ResetCrop();
    ResetWaterMark();
    showApplied();
}

// An enabled apply button means that page has something valid to apply; pages with a disabled one
// are left as they are. The first failure keeps the dialog open, and effects applied before it
// stay in the item.
void TEffectForm::btnAllEffectClick() {
    if (sbtbtnDuraOK->isEnabled() && !ApplyClip())
        return;
    if (sbtbtnMarOK->isEnabled() && !ApplyCrop())
        return;
    if (sbtbtnWMOK->isEnabled() && !ApplyWaterMark())
        return;
    accept();
}

TCropFrame::TCropFrame(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt reports moves only while a button is held, and the cursor could not
    // follow the handles on hover.
    setMouseTracking(true);
    setCursor(Qt::SizeAllCursor);
}

// Draws the handles where CropFrameModel::HitTest looks for them, so the two must change together.
// At 345 x 260 the inner rectangle starts at 2, 2 and measures 341 x 256; the handle centres are
// at x 2, 172 and 343 and y 2, 130 and 258.
void TCropFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = rect().adjusted(2, 2, -2, -2);
    painter.setPen(FrameColour);
    // drawRect with a one pixel pen covers one pixel more than the given size, hence the -1.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    // Computed from the width because QRect::right() is one less; the last square then covers x
    // 341 to 344 and just fits in a width of 345.
    const int right = r.left() + r.width(), bottom = r.top() + r.height();
    const int midX = r.left() + r.width() / 2, midY = r.top() + r.height() / 2;
    for (QPoint c : {QPoint(r.left(), r.top()), QPoint(midX, r.top()), QPoint(right, r.top()),
                     QPoint(right, midY), QPoint(right, bottom), QPoint(midX, bottom),
                     QPoint(r.left(), bottom), QPoint(r.left(), midY)})
        painter.fillRect(QRect(c.x() - 2, c.y() - 2, 4, 4), FrameColour);
}

// position() is relative to this widget, which gives the frame coordinates the model expects.
void TCropFrame::mousePressEvent(QMouseEvent* event) {
    emit MouseDown(event->button(), event->position().toPoint());
}

void TCropFrame::mouseMoveEvent(QMouseEvent* event) {
    emit MouseMove(event->buttons(), event->position().toPoint());
}

void TCropFrame::mouseReleaseEvent(QMouseEvent* event) {
    emit MouseUp(event->button(), event->position().toPoint());
}
