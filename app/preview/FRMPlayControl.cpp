/*
 * Ties the current item, a player made by the factory and the shared player controls into one
 * panel. The constructor makes the widgets first, then the controls that work on them, and after
 * that registers for item changes and takes a player. Item changes arrive from the adapter and
 * reset the panel; starting, pausing and stopping run inside TPlayerControls, which reports back
 * through three hooks. The panel itself adds the aspect choice, snapshots and the look it has when
 * nothing can be played.
 */
#include "FRMPlayControl.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QToolButton>

#include "PlayerButtons.h"
#include "TrackBar.h"
#include "UnitNamedControls.h"
#include "UnitPfDataAdapter.h"
#include "UnitTools.h"
#include "VideoSurface.h"

TPlayControlFrm::TPlayControlFrm(TPfDataAdapter& adapter, PlayerFactory factory, QWidget* parent)
    : QWidget(parent), adapter_(adapter), factory_(std::move(factory)) {
    setObjectName(QStringLiteral("FRMPlayControl"));
    createControls();
    wireEvents();
    adapter_.AddItemListener(1, [this](TMediaInfo* item) { ItemChanged(item); });
    // loadLibraries asks the player without a null check, so a player has to be set before it
    // runs.
    controls_->SetPlayer(factory_());
    loadLibraries();
}

TPlayControlFrm::~TPlayControlFrm() {
    // The player stops while the controls and the surface it draws on still exist: the members go
    // after this body, and the child widgets after the members.
    if (IPlayer* player = Player())
        player->Stop(true);
}

// The ratios stand in the order of the items in cbbScreen, so both lists must change together:
// index 3 is the 16:9 entry and gives 1.78. An index outside 0 to 5, such as -1 for no selection,
// gives 0 like the first entry.
float TPlayControlFrm::AspectOf(int index) {
    static constexpr float ratios[] = {0.0f, -1.0f, 4.0f / 3.0f, 16.0f / 9.0f, 1.85f, 2.35f};
    return index >= 0 && index < 6 ? ratios[index] : 0.0f;
}

int64_t TPlayControlFrm::FileDuration() const {
    return controls_->Track().FileDuration;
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
    // The surface is the button's parent, so the place counts from its corner: (220 - 48) / 2 = 86
    // and (157 - 48) / 2 = 54, rounded down, put the button in the middle.
    sbtbtnCanPlay->setGeometry((220 - 48) / 2, (157 - 48) / 2, 48, 48);
    sbtbtnCanPlay->hide();

    MakePlayerWidgets(this, {.Process = {8, 190, 220, 22},
                             .Times = {59, 213},
                             .Buttons = {8, 233},
                             .VolumeWidth = 110});
    // The volume bar runs from 8 + 78 = 86 to 196, which leaves room for this button; it ends at
    // 228, level with the surface's right edge.
    btnSnap = playerbuttons::Make(this, "btnSnap", 6, tr("视频截图"));
    btnSnap->setGeometry(204, 233, 24, 24);

    // TPlayerControls copies the widget pointers and connects to the widgets at once, so all of
    // them must exist by now. The reset after it works through controls_ and cannot come earlier.
    setUpPlayerControls();
    ResetControlPanelState(false);
}

void TPlayControlFrm::wireEvents() {
    // The activated signal comes from the user's choice, not from setCurrentIndex, so setting the
    // box in code does not reach the player.
    connect(cbbScreen, &QComboBox::activated, this, &TPlayControlFrm::cbbScreenChange);
    connect(btnSnap, &QToolButton::clicked, this, &TPlayControlFrm::btnSnapClick);
}

void TPlayControlFrm::setUpPlayerControls() {
    // ShowError and item_ go in by reference: a handler set later and each change of item are seen
    // without telling the controls. The two false settings mean that the file-open event, not the
    // press of play, enables the controls, and that pausing leaves the stop button alone.
    controls_ = std::make_unique<TPlayerControls>(
        adapter_, ShowError, item_, *this,
        TPlayerControls::Form{spnlPlay, sbtbtnCanPlay, {cbbScreen, btnSnap}, 5, false, false});
    // The file's description, its duration and its picture size go to the log.
    controls_->Opened = [this](int64_t duration, int frameWidth, int frameHeight) {
        adapter_.Log(Player()->FileInfoText());
        adapter_.Log(QString::asprintf("Duration: %s, Resolution: %dx%d",
                                       qPrintable(TPositionTrack::TimeText(duration)), frameWidth,
                                       frameHeight));
    };
    controls_->OpenFailed = [this](const QString& reason) { failPlayback(reason); };
    controls_->EndedWithoutPicture = [this] {
        failPlayback(tr("无法播放文件: %1").arg(item_ ? item_->FilePath : QString()));
    };
}

// Needs a player to be set. Failure is only logged here and shows no message to the user.
void TPlayControlFrm::loadLibraries() {
    IPlayer* player = Player();
    if (player->LibrariesLoaded())
        return;
    if (!player->LoadLibraries(adapter_.AppFolder + adapter_.LibFolderName))
        adapter_.Log(QStringLiteral("***") + player->LastError());
}

void TPlayControlFrm::ResetControlPanelState(bool on) {
    controls_->EnableControls(on);
}

// Switching off stops and destroys the player, switching on makes a new one. SetPlayer replaces a
// player it still holds without calling Stop, so a switch off belongs before the next switch on.
void TPlayControlFrm::SetPlayerActive(bool active) {
    if (active) {
        controls_->SetPlayer(factory_());
        loadLibraries();
        // A new player has its sound on.
        playerbuttons::SetImage(btnSilent, 5);
        return;
    }
    controls_->ReleasePlayer();
    spnlPlay->Clear();
    // Without a player a click on this button does nothing, because TPlayerControls::open returns
    // early.
    sbtbtnCanPlay->show();
    ResetControlPanelState(false);
}

// A null item means there is none to play. A new item does not start by itself: it gets the big
// play button, and the other controls stay disabled until its file has opened.
void TPlayControlFrm::ItemChanged(TMediaInfo* item) {
    // The last file's times are no times of the new one.
    lblTime->setText(QStringLiteral("00:00:00"));
    lblDuration->setText(QStringLiteral("00:00:00"));
    if (item) {
        // Every state but a single step means a file may still be open,
        // the end included.
        if (Player() && Player()->LastState() != ffe::psStep) {
            controls_->StopPlayer();
            ResetControlPanelState(false);
            controls_->Track().Rewind();
        }
        spnlPlay->Clear();
        sbtbtnCanPlay->show();
        spnlPlay->SetCaption(QString());
        item_ = item;
        // The position follows again after a time without an item.
        controls_->Follow();
        return;
    }
    controls_->StopPlayer();
    spnlPlay->Clear();
    sbtbtnCanPlay->hide();
    spnlPlay->SetCaption(tr("无视频"));
    ResetControlPanelState(false);
    item_ = nullptr;
    controls_->StopFollowing();
}

// Unlike btnStopClick this hides the big play button and leaves play/pause disabled too, so a file
// that failed is not offered again until the item changes or the player is switched off.
void TPlayControlFrm::failPlayback(const QString& text) {
    controls_->StopPlayer();
    spnlPlay->Clear();
    spnlPlay->SetCaption(tr("无视频"));
    sbtbtnCanPlay->hide();
    ResetControlPanelState(false);
    controls_->Track().Rewind();
    // Reported last, so that whatever ShowError does, it finds the panel already reset.
    controls_->ReportError(text);
}

void TPlayControlFrm::cbbScreenChange(int index) {
    if (IPlayer* player = Player())
        player->SetAspectRatio(AspectOf(index));
}

void TPlayControlFrm::btnSnapClick() {
    IPlayer* player = Player();
    if (!player)
        return;
    // A file without video gives a null image; the click then ends without a message or a file.
    const QImage image = player->CurrentFrameImage();
    if (image.isNull() || image.width() <= 0)
        return;
    // QImage::save does not create folders, so the output folder has to be there first.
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
        controls_->ReportError(tr("截图失败: %1").arg(path));
}
