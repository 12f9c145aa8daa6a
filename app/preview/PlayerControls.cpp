/*
 * Runs one player for a form: clicks and slider moves go to the player, and its events come back
 * to the form's widgets. Play opens the item on the surface, the file-open event prepares the bar,
 * positions move it, and the end or the stop button returns everything to the start. Stopping can
 * let further events in, so the shared stopping flag keeps them from starting a second stop. The
 * form's hooks take over where its reaction differs.
 */
#include "PlayerControls.h"

#include <QLabel>
#include <QToolButton>

#include "EntyMediaInfo.h"
#include "PlayerButtons.h"
#include "TrackBar.h"
#include "UnitPfDataAdapter.h"
#include "VideoSurface.h"

// The error handler and the item pointer are held as references, so the form's own variables must
// outlive this object. w_ is declared before track_ and is therefore filled when track_ takes its
// widgets from it.
TPlayerControls::TPlayerControls(TPfDataAdapter& adapter,
                                 const std::function<void(const QString&)>& showError,
                                 TMediaInfo* const& item, const TPlayerWidgets& widgets, Form form)
    : adapter_(adapter), showError_(showError), item_(item), w_(widgets), form_(std::move(form)),
      track_(std::make_unique<TPositionTrack>(w_.strckbrProcess, w_.lblTime, w_.lblDuration,
                                              [this](int64_t to) {
                                                  // Looked up at each seek, since the player comes
                                                  // later than the track and can be replaced or
                                                  // released.
                                                  if (player_)
                                                      player_->Seek(to);
                                              })) {
    connect(form_.CanPlay, &QToolButton::clicked, this, &TPlayerControls::Play);
    connect(w_.btnPlayPause, &QToolButton::clicked, this, &TPlayerControls::btnPlayPauseClick);
    connect(w_.btnStop, &QToolButton::clicked, this, &TPlayerControls::btnStopClick);
    connect(w_.btnSilent, &QToolButton::clicked, this, &TPlayerControls::btnSilentClick);
    connect(w_.strckbrVolumn, &QSlider::valueChanged, this, &TPlayerControls::strckbrVolumnChange);
    connect(w_.strckbrProcess, &QSlider::valueChanged, this,
            &TPlayerControls::strckbrProcessChange);
    connect(w_.strckbrProcess, &TTrackBar::MouseDown, this,
            &TPlayerControls::strckbrProcessMouseDown);
    connect(w_.strckbrProcess, &TTrackBar::MouseUp, this,
            &TPlayerControls::strckbrProcessMouseDown);
}

// Defined here because the header only declares TPositionTrack, and its unique_ptr needs the
// complete type to delete it.
TPlayerControls::~TPlayerControls() = default;

void TPlayerControls::SetPlayer(std::unique_ptr<IPlayer> player) {
    player_ = std::move(player);
    Follow();
}

void TPlayerControls::ReleasePlayer() {
    if (!player_)
        return;
    // The wait may still deliver events, so the player is destroyed only after the stop has
    // returned.
    StopPlayer();
    player_.reset();
}

// Assigns all three handlers anew, so calling it again does no harm. They capture this object,
// which therefore has to live as long as they can be called.
void TPlayerControls::Follow() {
    if (!player_)
        return;
    player_->OnFileOpen = [this](int64_t d, int w, int h, int& sw, int& sh) {
        FFPlayerFileOpen(d, w, h, sw, sh);
    };
    player_->OnPosition = [this](int64_t pts) { FFPlayerPosition(pts); };
    player_->OnState = [this](ffe::TPlayState state) { playerState(state); };
}

void TPlayerControls::StopFollowing() {
    if (!player_)
        return;
    player_->OnPosition = nullptr;
    player_->OnState = nullptr;
}

void TPlayerControls::playerState(ffe::TPlayState state) {
    // An end that arrives during our own stop is dropped; the caller of that stop resets the
    // widgets itself.
    if (state != ffe::psEnd || stopping_)
        return;
    // The surface's count is compared with the one noted at opening: 120 then and 120 now means
    // that no picture came, while 121 leads to an ordinary stop.
    if (EndedWithoutPicture && form_.Surface->FramesPresented() == presentedAtOpen_)
        EndedWithoutPicture();
    else
        btnStopClick();
}

bool TPlayerControls::open() {
    if (!item_ || !player_)
        return false;
    form_.Surface->Clear();
    // Noted before the player starts, so that the very first picture counts.
    presentedAtOpen_ = form_.Surface->FramesPresented();
    const QString failure = playerbuttons::Open(*player_, *item_, form_.Surface);
    if (failure.isEmpty())
        return true;
    if (OpenFailed)
        OpenFailed(failure);
    else
        ReportError(failure);
    return false;
}

bool TPlayerControls::Play() {
    if (!open())
        return false;
    // Reached only when the file could be opened; after a failure the widgets stay as the hook
    // left them.
    playerbuttons::SetImage(w_.btnPlayPause, 1);
    form_.CanPlay->hide();
    if (form_.EnableOnPlay)
        EnableControls(true);
    return true;
}

void TPlayerControls::EnableControls(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{w_.strckbrProcess, w_.btnPlayPause,
                                                      w_.btnStop, w_.strckbrVolumn, w_.btnSilent})
        w->setEnabled(on);
    for (QWidget* w : form_.Others)
        w->setEnabled(on);
}

void TPlayerControls::StopPlayer() {
    playerbuttons::StopOnce(player_.get(), stopping_);
}

void TPlayerControls::ReportError(const QString& text) {
    // Logged before the handler is tried, so the reason is kept even when no handler is set.
    adapter_.Log(QStringLiteral("***") + text);
    if (showError_)
        showError_(text);
}

void TPlayerControls::btnPlayPauseClick() {
    if (!player_)
        return;
    // Nothing is playing when the bar is at 0 and stop is disabled, so the click starts the item.
    // A file that has just begun may be at 0 too, but its enabled stop button tells it apart and
    // the click pauses it.
    if (w_.strckbrProcess->value() == 0 && !w_.btnStop->isEnabled()) {
        Play();
        return;
    }
    player_->TogglePause();
    // The picture tells which way the toggle went: 1, the pause sign, means it was playing, so it
    // turns to 2; otherwise back to 1.
    if (playerbuttons::Image(w_.btnPlayPause) == 1) {
        playerbuttons::SetImage(w_.btnPlayPause, 2);
        if (form_.PauseEnablesStop)
            w_.btnStop->setEnabled(true);
    } else
        playerbuttons::SetImage(w_.btnPlayPause, 1);
}

// The surface is cleared after the stop, so a picture drawn during the wait does not remain. All
// controls are disabled and then play/pause alone is enabled again: with stop disabled and the bar
// at 0, btnPlayPauseClick starts the item anew.
void TPlayerControls::btnStopClick() {
    StopPlayer();
    form_.Surface->Clear();
    form_.CanPlay->show();
    track_->Rewind();
    playerbuttons::SetImage(w_.btnPlayPause, 2);
    EnableControls(false);
    w_.btnPlayPause->setEnabled(true);
}

void TPlayerControls::btnSilentClick() {
    playerbuttons::ToggleMute(player_.get(), w_.btnSilent, w_.strckbrVolumn);
}

// The bar's range of 0 to 128 is the one the player takes, so the value needs no conversion.
void TPlayerControls::strckbrVolumnChange(int position) {
    if (player_)
        player_->SetAudioVolume(position);
}

void TPlayerControls::strckbrProcessChange(int position) {
    track_->UserChanged(position);
}

// Connected to both press and release of the bar: the press pauses a playing file and the release
// lets it go on. The button's picture is not touched.
void TPlayerControls::strckbrProcessMouseDown() {
    if (player_ && w_.strckbrProcess->isEnabled())
        player_->TogglePause();
}

void TPlayerControls::FFPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight,
                                       int& screenWidth, int& screenHeight) {
    screenWidth = form_.Surface->width();
    screenHeight = form_.Surface->height();
    track_->FileOpened(duration, form_.TickFrequency);
    // Read after FileOpened has set up the bar, so that the player reports positions in as many
    // steps as the bar now has.
    player_->SetPositionSteps(w_.strckbrProcess->maximum());
    if (!form_.EnableOnPlay)
        EnableControls(true);
    if (Opened)
        Opened(duration, frameWidth, frameHeight);
}

void TPlayerControls::FFPlayerPosition(int64_t pts) {
    // The track takes every position, even during a stop; its answer of true ends the playback as
    // the stop button would.
    if (track_->Position(pts) && !stopping_)
        btnStopClick();
}
