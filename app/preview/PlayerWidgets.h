// The controls the player panel and the effects editor both have, under the
// names both give them: the position bar, the time labels, play/pause, stop,
// mute and the volume bar. Each form inherits them and says where they go.
#pragma once

#include <QPoint>
#include <QRect>

class QLabel;
class QToolButton;
class QWidget;
class TTrackBar;

struct TPlayerWidgets {
    // Where a form puts them: the position bar; the time labels from the
    // first one's top-left; the three buttons from the first one's top-left,
    // the volume bar of the given width after them.
    struct Places {
        QRect Process;
        QPoint Times;
        QPoint Buttons;
        int VolumeWidth;
    };
    void MakePlayerWidgets(QWidget* form, const Places& at);

    TTrackBar* strckbrProcess = nullptr;
    QLabel* lblTime = nullptr;
    QLabel* lblSp1 = nullptr;
    QLabel* lblDuration = nullptr;
    QToolButton* btnPlayPause = nullptr;
    QToolButton* btnStop = nullptr;
    QToolButton* btnSilent = nullptr;
    TTrackBar* strckbrVolumn = nullptr;
};
