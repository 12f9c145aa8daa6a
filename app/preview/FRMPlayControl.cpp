#include "FRMPlayControl.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QToolButton>

#include "PlayerButtons.h"
#include "TrackBar.h"
#include "UnitControls.h"
#include "UnitPfDataAdapter.h"
#include "UnitTools.h"
#include "VideoSurface.h"

TPlayControlFrm::TPlayControlFrm(TPfDataAdapter& adapter, PlayerFactory factory, QWidget* parent)
    : QWidget(parent), adapter_(adapter), factory_(std::move(factory)) {
    setObjectName(QStringLiteral("FRMPlayControl"));
    createControls();
    wireEvents();
    adapter_.AddItemListener(1, [this](TMediaInfo* item) { ItemChanged(item); });
    player_ = factory_();
    attachPlayer();
    loadLibraries();
}

TPlayControlFrm::~TPlayControlFrm() {
    if (player_)
        player_->Stop(true);
}

float TPlayControlFrm::AspectOf(int index) {
    static constexpr float ratios[] = {0.0f, -1.0f, 4.0f / 3.0f, 16.0f / 9.0f, 1.85f, 2.35f};
    return index >= 0 && index < 6 ? ratios[index] : 0.0f;
}

int64_t TPlayControlFrm::FileDuration() const {
    return track_->FileDuration;
}

void TPlayControlFrm::createControls() {
    // As wide as the column the main window gives it, with even margins.
    setFixedSize(236, 262);
    lblPreview = make<QLabel>(this, "lblPreview");
    lblPreview->setText(tr("视频预览"));
    lblPreview->setGeometry(8, 6, 100, 18);

    cbbScreen = make<QComboBox>(this, "cbbScreen");
    cbbScreen->addItems({tr("原始比例"), tr("适应屏幕"), tr("4:3 视图"), tr("16:9 视图"),
                         tr("1.85:1 视图"), tr("2.35:1 视图")});
    cbbScreen->setCurrentIndex(0);
    cbbScreen->setGeometry(118, 3, 110, 22);

    spnlPlay = make<TVideoSurface>(this, "spnlPlay");
    spnlPlay->setGeometry(8, 30, 220, 157);
    spnlPlay->SetCaption(tr("无视频"));

    sbtbtnCanPlay = playerbuttons::MakeBigPlay(spnlPlay, "sbtbtnCanPlay", tr("开始播放"), 40);
    sbtbtnCanPlay->setGeometry((220 - 48) / 2, (157 - 48) / 2, 48, 48);
    sbtbtnCanPlay->hide();

    strckbrProcess = make<TTrackBar>(this, "strckbrProcess");
    strckbrProcess->setGeometry(8, 190, 220, 22);

    lblTime = make<QLabel>(this, "lblTime");
    lblTime->setText(QStringLiteral("00:00:00"));
    // Room for "00:00:00" in any font, ending before the slash.
    lblTime->setGeometry(59, 213, 58, 16);
    lblTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblSp1 = make<QLabel>(this, "lblSp1");
    lblSp1->setText(QStringLiteral("/"));
    lblSp1->setGeometry(121, 213, 8, 16);
    lblDuration = make<QLabel>(this, "lblDuration");
    lblDuration->setText(QStringLiteral("00:00:00"));
    lblDuration->setGeometry(130, 213, 58, 16);

    btnPlayPause = playerbuttons::Make(this, "btnPlayPause", 2, tr("暂停/恢复"));
    btnPlayPause->setGeometry(8, 233, 24, 24);
    btnStop = playerbuttons::Make(this, "btnStop", 3, tr("停止播放"));
    btnStop->setGeometry(34, 233, 24, 24);
    btnSilent = playerbuttons::Make(this, "btnSilent", 5, tr("静音"));
    btnSilent->setGeometry(60, 233, 24, 24);
    strckbrVolumn = make<TTrackBar>(this, "strckbrVolumn");
    strckbrVolumn->setTickPosition(QSlider::NoTicks);
    strckbrVolumn->setRange(0, 128);
    strckbrVolumn->SetPositionQuiet(64);
    strckbrVolumn->setGeometry(86, 235, 110, 20);
    btnSnap = playerbuttons::Make(this, "btnSnap", 6, tr("视频截图"));
    btnSnap->setGeometry(204, 233, 24, 24);

    track_ = std::make_unique<TPositionTrack>(strckbrProcess, lblTime, lblDuration,
                                              [this](int64_t to) {
                                                  if (player_)
                                                      player_->Seek(to);
                                              });
    ResetControlPanelState(false);
}

void TPlayControlFrm::wireEvents() {
    connect(sbtbtnCanPlay, &QToolButton::clicked, this, &TPlayControlFrm::sbtbtnCanPlayClick);
    connect(btnPlayPause, &QToolButton::clicked, this, &TPlayControlFrm::btnPlayPauseClick);
    connect(btnStop, &QToolButton::clicked, this, &TPlayControlFrm::btnStopClick);
    connect(btnSilent, &QToolButton::clicked, this, &TPlayControlFrm::btnSilentClick);
    connect(strckbrVolumn, &QSlider::valueChanged, this, &TPlayControlFrm::strckbrVolumnChange);
    connect(strckbrProcess, &QSlider::valueChanged, this, &TPlayControlFrm::strckbrProcessChange);
    connect(strckbrProcess, &TTrackBar::MouseDown, this, &TPlayControlFrm::strckbrProcessMouseDown);
    connect(strckbrProcess, &TTrackBar::MouseUp, this, &TPlayControlFrm::strckbrProcessMouseDown);
    connect(cbbScreen, &QComboBox::activated, this, &TPlayControlFrm::cbbScreenChange);
    connect(btnSnap, &QToolButton::clicked, this, &TPlayControlFrm::btnSnapClick);
}

// The position handler is attached whenever there is an item, so the panel
// follows the playback again after a time without one.
void TPlayControlFrm::attachPlayer() {
    if (!player_)
        return;
    player_->OnFileOpen = [this](int64_t d, int w, int h, int& sw, int& sh) {
        FFPlayerFileOpen(d, w, h, sw, sh);
    };
    player_->OnPosition = [this](int64_t pts) { FFPlayerPosition(pts); };
    player_->OnState = [this](ffe::TPlayState state) {
        if (state != ffe::psEnd || stopping_)
            return;
        if (spnlPlay->FramesPresented() == presentedAtOpen_)
            failPlayback(tr("无法播放文件: %1").arg(item_ ? item_->FilePath : QString()));
        else
            btnStopClick();
    };
}

void TPlayControlFrm::loadLibraries() {
    if (player_->LibrariesLoaded())
        return;
    if (!player_->LoadLibraries(adapter_.AppFolder + adapter_.LibFolderName))
        adapter_.Log(QStringLiteral("***") + player_->LastError());
}

void TPlayControlFrm::ResetControlPanelState(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{strckbrProcess, cbbScreen, btnPlayPause,
                                                      btnStop, strckbrVolumn, btnSnap, btnSilent})
        w->setEnabled(on);
}

void TPlayControlFrm::SetPlayerActive(bool active) {
    if (active) {
        player_ = factory_();
        attachPlayer();
        loadLibraries();
        // A new player has its sound on.
        playerbuttons::SetImage(btnSilent, 5);
        return;
    }
    if (player_) {
        stopPlayer();
        player_.reset();
    }
    spnlPlay->Clear();
    sbtbtnCanPlay->show();
    ResetControlPanelState(false);
}

void TPlayControlFrm::ItemChanged(TMediaInfo* item) {
    // The last file's times are no times of the new one.
    lblTime->setText(QStringLiteral("00:00:00"));
    lblDuration->setText(QStringLiteral("00:00:00"));
    if (item) {
        // Every state but a single step means a file may still be open,
        // the end included.
        if (player_ && player_->LastState() != ffe::psStep) {
            stopPlayer();
            ResetControlPanelState(false);
            track_->Rewind();
        }
        spnlPlay->Clear();
        sbtbtnCanPlay->show();
        spnlPlay->SetCaption(QString());
        item_ = item;
        attachPlayer();
        return;
    }
    stopPlayer();
    spnlPlay->Clear();
    sbtbtnCanPlay->hide();
    spnlPlay->SetCaption(tr("无视频"));
    ResetControlPanelState(false);
    item_ = nullptr;
    if (player_) {
        player_->OnPosition = nullptr;
        player_->OnState = nullptr;
    }
}

bool TPlayControlFrm::openItem() {
    if (!item_ || !player_)
        return false;
    spnlPlay->Clear();
    presentedAtOpen_ = spnlPlay->FramesPresented();
    const QString failure = playerbuttons::Open(*player_, item_->FilePath, spnlPlay);
    if (!failure.isEmpty())
        failPlayback(failure);
    return failure.isEmpty();
}

void TPlayControlFrm::stopPlayer() {
    playerbuttons::StopOnce(player_.get(), stopping_);
}

void TPlayControlFrm::reportError(const QString& text) {
    adapter_.Log(QStringLiteral("***") + text);
    if (ShowError)
        ShowError(text);
}

void TPlayControlFrm::failPlayback(const QString& text) {
    stopPlayer();
    spnlPlay->Clear();
    spnlPlay->SetCaption(tr("无视频"));
    sbtbtnCanPlay->hide();
    ResetControlPanelState(false);
    track_->Rewind();
    reportError(text);
}

void TPlayControlFrm::sbtbtnCanPlayClick() {
    if (!openItem())
        return;
    playerbuttons::SetImage(btnPlayPause, 1);
    sbtbtnCanPlay->hide();
}

void TPlayControlFrm::btnPlayPauseClick() {
    if (!player_)
        return;
    if (strckbrProcess->value() == 0 && !btnStop->isEnabled()) {
        sbtbtnCanPlayClick();
        return;
    }
    player_->TogglePause();
    playerbuttons::SetImage(btnPlayPause, playerbuttons::Image(btnPlayPause) == 1 ? 2 : 1);
}

void TPlayControlFrm::btnStopClick() {
    stopPlayer();
    spnlPlay->Clear();
    sbtbtnCanPlay->show();
    track_->Rewind();
    playerbuttons::SetImage(btnPlayPause, 2);
    ResetControlPanelState(false);
    btnPlayPause->setEnabled(true);
}

void TPlayControlFrm::btnSilentClick() {
    playerbuttons::ToggleMute(player_.get(), btnSilent, strckbrVolumn);
}

void TPlayControlFrm::strckbrVolumnChange(int position) {
    if (player_)
        player_->SetAudioVolume(position);
}

void TPlayControlFrm::strckbrProcessChange(int position) {
    track_->UserChanged(position);
}

void TPlayControlFrm::strckbrProcessMouseDown() {
    if (player_ && strckbrProcess->isEnabled())
        player_->TogglePause();
}

void TPlayControlFrm::cbbScreenChange(int index) {
    if (player_)
        player_->SetAspectRatio(AspectOf(index));
}

void TPlayControlFrm::btnSnapClick() {
    if (!player_)
        return;
    const QImage image = player_->CurrentFrameImage();
    if (image.isNull() || image.width() <= 0)
        return;
    adapter_.EnsureOutputFolder();
    const QString path =
        QDir(adapter_.OutputFolder).filePath(TPFTools::RandomLetters16() + QStringLiteral(".jpg"));
    // The JPEG writer reports a missing folder or a full disk only through
    // its result.
    if (image.save(path, "JPG", 90)) {
        adapter_.SetLogText(tr("截图成功: %1").arg(path));
        if (SnapshotTaken)
            SnapshotTaken(path);
    } else
        reportError(tr("截图失败: %1").arg(path));
}

void TPlayControlFrm::FFPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight,
                                       int& screenWidth, int& screenHeight) {
    const QString text = TPositionTrack::TimeText(duration);
    adapter_.Log(player_->FileInfoText());
    adapter_.Log(QString::asprintf("Duration: %s, Resolution: %dx%d", qPrintable(text),
                                   frameWidth, frameHeight));
    screenWidth = spnlPlay->width();
    screenHeight = spnlPlay->height();
    ResetControlPanelState(true);
    track_->FileOpened(duration, 5);
    player_->SetPositionSteps(strckbrProcess->maximum());
}

void TPlayControlFrm::FFPlayerPosition(int64_t pts) {
    if (track_->Position(pts) && !stopping_)
        btnStopClick();
}
