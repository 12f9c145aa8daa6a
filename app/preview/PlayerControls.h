// The player controls of the player panel and of the effects editor: the
// player, its events and the reactions of the big play button, play/pause,
// stop, mute, volume and the position bar. It has no widgets of its own:
// each form makes and places its own and hands them over; what the two
// forms do differently comes in through the settings and the hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>

#include "IPlayer.h"
#include "PlayerWidgets.h"

class QToolButton;
class QWidget;
class TMediaInfo;
class TPfDataAdapter;
class TPositionTrack;
class TVideoSurface;

class TPlayerControls : public QObject {
    Q_OBJECT
public:
    // What a form hands over besides the widgets both forms have.
    struct Form {
        TVideoSurface* Surface; // the player draws on it
        QToolButton* CanPlay;   // the big play button on the surface
        // The form's own controls, usable exactly while the player's are.
        std::vector<QWidget*> Others;
        int TickFrequency;
        // The controls are enabled by pressing play; otherwise by the
        // file-open event.
        bool EnableOnPlay;
        // Pausing enables the stop button.
        bool PauseEnablesStop;
    };

    // The widgets' signals are connected here. item is the form's current
    // item, whose source plays (none: pressing play does nothing). Failures
    // the user must see go to showError (when set), after a "***" line in
    // the log.
    TPlayerControls(TPfDataAdapter& adapter, const std::function<void(const QString&)>& showError,
                    TMediaInfo* const& item, const TPlayerWidgets& widgets, Form form);
    ~TPlayerControls() override;

    // After the file-open event has set the bar and the labels up.
    std::function<void(int64_t duration, int frameWidth, int frameHeight)> Opened;
    // The source did not start; unset: the reason is only reported.
    std::function<void(const QString& reason)> OpenFailed;
    // The playback ended before a picture was shown; unset: it just stops.
    std::function<void()> EndedWithoutPicture;

    IPlayer* Player() const { return player_.get(); }
    TPositionTrack& Track() const { return *track_; }
    // Takes the player and follows its events.
    void SetPlayer(std::unique_ptr<IPlayer> player);
    // Stops the player and lets it go.
    void ReleasePlayer();
    // The player's position and state events reach the controls again, or
    // no longer (its file-open event always does).
    void Follow();
    void StopFollowing();
    // Plays the item: false, with the reason handled, when it cannot.
    bool Play();
    void StopPlayer();
    // The player's controls and the form's others on or off.
    void EnableControls(bool on);
    void ReportError(const QString& text);

public slots:
    void btnPlayPauseClick();
    void btnStopClick();
    void btnSilentClick();
    void strckbrVolumnChange(int position);
    void strckbrProcessChange(int position);
    void strckbrProcessMouseDown();
    void FFPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                          int& screenHeight);
    void FFPlayerPosition(int64_t pts);

private:
    bool open();
    void playerState(ffe::TPlayState state);

    TPfDataAdapter& adapter_;
    const std::function<void(const QString&)>& showError_;
    TMediaInfo* const& item_;
    const TPlayerWidgets w_;
    const Form form_;
    std::unique_ptr<IPlayer> player_;
    std::unique_ptr<TPositionTrack> track_;
    bool stopping_ = false; // a Stop that pumps events is under way
    int presentedAtOpen_ = 0;
};
