// The player panel of the main window: previews the current item's source,
// takes snapshots into the output folder and chooses the display aspect.
#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "IPlayer.h"
#include "PlayerControls.h"

class QComboBox;
class QLabel;
class QToolButton;
class TMediaInfo;
class TPfDataAdapter;
class TVideoSurface;

class TPlayControlFrm : public QWidget, public TPlayerWidgets {
    Q_OBJECT
public:
    TPlayControlFrm(TPfDataAdapter& adapter, PlayerFactory factory, QWidget* parent = nullptr);
    ~TPlayControlFrm() override;

    // The aspect box's items as the player's AspectRatio.
    static float AspectOf(int index);

    void SetPlayerActive(bool active);
    void ItemChanged(TMediaInfo* item);
    void ResetControlPanelState(bool on);

    IPlayer* Player() const { return controls_->Player(); }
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
    QToolButton* btnSnap;

public slots:
    void cbbScreenChange(int index);
    void btnSnapClick();

private:
    void createControls();
    void wireEvents();
    // The panel's reactions to its player, in the controls shared with the
    // effects editor.
    void setUpPlayerControls();
    // The panel back to "no video", the reason logged and shown.
    void failPlayback(const QString& text);
    void loadLibraries();

    TPfDataAdapter& adapter_;
    PlayerFactory factory_;
    std::unique_ptr<TPlayerControls> controls_;
    TMediaInfo* item_ = nullptr;
};
