/*
 * Makes the player's tool buttons and holds the steps that both player forms share: muting,
 * stopping and opening. A button's picture number is kept on the button itself, so callers can
 * read a state back from it. The functions keep no state of their own; the player, and the flag
 * that guards a stop, belong to the caller.
 */
#include "PlayerButtons.h"

#include <filesystem>
#include <system_error>

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace playerbuttons {
namespace {

// Number 6, like any number not listed, falls to the save icon.
QStyle::StandardPixmap PixmapOf(int image) {
    switch (image) {
    case 1: return QStyle::SP_MediaPause;
    case 2: return QStyle::SP_MediaPlay;
    case 3: return QStyle::SP_MediaStop;
    case 4: return QStyle::SP_MediaVolumeMuted;
    case 5: return QStyle::SP_MediaVolume;
    default: return QStyle::SP_DialogSaveButton;
    }
}

} // namespace

QToolButton* Make(QWidget* parent, const char* name, int image, const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setToolTip(hint);
    SetImage(button, image);
    return button;
}

// The number is stored beside the icon because TPlayerControls decides between pause and resume by
// reading it with Image. An icon set directly would leave that number behind.
void SetImage(QToolButton* button, int image) {
    button->setProperty("imageIndex", image);
    button->setIcon(button->style()->standardIcon(PixmapOf(image)));
}

// A button whose number was not set gives 0, which is none of the pictures.
int Image(const QToolButton* button) {
    return button->property("imageIndex").toInt();
}

QToolButton* MakeBigPlay(QWidget* parent, const char* name, const QString& hint, int side) {
    QToolButton* button = Make(parent, name, 2, hint);
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // With a side of 40 the ring is 2.5 wide and the circle starts 2.5 from the edge. Half the pen
    // lies outside the circle, so the ring's outer edge is at 1.25 and is not cut off.
    const qreal ring = side / 16.0;
    p.setPen(QPen(QColor(255, 255, 255, 230), ring));
    p.setBrush(QColor(0x2f, 0x7f, 0xd8, 210));
    p.drawEllipse(QRectF(ring, ring, side - 2 * ring, side - 2 * ring));
    QPainterPath sign;
    sign.moveTo(side * 0.40, side * 0.28);
    sign.lineTo(side * 0.74, side * 0.50);
    sign.lineTo(side * 0.40, side * 0.72);
    sign.closeSubpath();
    p.fillPath(sign, Qt::white);
    // Painting must end before the pixmap is handed on to the icon.
    p.end();
    button->setIcon(QIcon(picture));
    button->setIconSize(QSize(side, side));
    return button;
}

// With sound on, mute becomes true: picture 4, the bar disabled, the player muted. Without a
// player nothing changes, so the button does not show a state that no player has.
void ToggleMute(IPlayer* player, QToolButton* btnSilent, QWidget* volume) {
    if (!player)
        return;
    const bool mute = !player->Mute();
    SetImage(btnSilent, mute ? 4 : 5);
    volume->setEnabled(!mute);
    player->SetMute(mute);
}

// The flag is the caller's and must outlive the call: a nested call made during the wait sees it
// set and returns at once.
void StopOnce(IPlayer* player, bool& stopping) {
    if (stopping || !player)
        return;
    stopping = true;
    player->Stop(true);
    stopping = false;
}

QString Open(IPlayer& player, const TMediaInfo& item, ffe::player::IDisplaySink* sink) {
    std::error_code error;
    // This overload does not throw; a path that cannot be examined counts as missing and gives the
    // same message.
    if (!std::filesystem::exists(item.SourcePath(), error))
        return QCoreApplication::translate("TPlayControlFrm", "源文件不存在或已被移动: %1").arg(item.FilePath);
    if (!player.Open(item.SourcePath(), sink, false))
        return QCoreApplication::translate("TPlayControlFrm", "无法播放文件: %1")
            .arg(player.LastError());
    return {};
}

} // namespace playerbuttons
