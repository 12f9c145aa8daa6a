// The player panel of the main window: previews the current item's source,
// takes snapshots into the output folder and chooses the display aspect.
#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "IPlayer.h"

class QComboBox;
class QLabel;
class QToolButton;
class TMediaInfo;
class TPfDataAdapter;
class TPositionTrack;
class TTrackBar;
class TVideoSurface;

class TPlayControlFrm : public QWidget {
    Q_OBJECT
public:
    TPlayControlFrm(TPfDataAdapter& adapter, PlayerFactory factory, QWidget* parent = nullptr);
    ~TPlayControlFrm() override;

    // The aspect box's items as the player's AspectRatio.
    static float AspectOf(int index);

    void SetPlayerActive(bool active);
    void ItemChanged(TMediaInfo* item);
    void ResetControlPanelState(bool on);

    IPlayer* Player() const { return player_.get(); }
    TMediaInfo* Item() const { return item_; }
    int64_t FileDuration() const;
    // Where failures the user must see go (the main window's warning box);
    // they are logged with "***" in any case.
    std::function<void(const QString&)> ShowError;
    // A snapshot was written to this file (the window tells the user).
    std::function<void(const QString& path)> SnapshotTaken;

    QLabel* lblPreview;
    QComboBox* cbbScreen;
    TVideoSurface* spnlPlay;
    QToolButton* sbtbtnCanPlay;
    TTrackBar* strckbrProcess;
    QLabel* lblTime;
    QLabel* lblSp1;
    QLabel* lblDuration;
    QToolButton* btnPlayPause;
    QToolButton* btnStop;
    QToolButton* btnSilent;
    TTrackBar* strckbrVolumn;
    QToolButton* btnSnap;

public slots:
    void sbtbtnCanPlayClick();
    void btnPlayPauseClick();
    void btnStopClick();
    void btnSilentClick();
    void strckbrVolumnChange(int position);
    void strckbrProcessChange(int position);
    void strckbrProcessMouseDown();
    void cbbScreenChange(int index);
    void btnSnapClick();
    void FFPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                          int& screenHeight);
    void FFPlayerPosition(int64_t pts);

private:
    void createControls();
    void wireEvents();
    void attachPlayer();
    bool openItem();
    void stopPlayer();
    void reportError(const QString& text);
    // The panel back to "no video", the reason logged and shown.
    void failPlayback(const QString& text);
    void loadLibraries();

    TPfDataAdapter& adapter_;
    PlayerFactory factory_;
    std::unique_ptr<IPlayer> player_;
    std::unique_ptr<TPositionTrack> track_;
    TMediaInfo* item_ = nullptr;
    bool stopping_ = false; // a Stop that pumps events is under way
    int presentedAtOpen_ = 0;
};
