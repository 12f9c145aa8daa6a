// The speed buttons of the player controls, drawn with the pictures of the
// image list by index (1 pause, 2 play, 3 stop, 4 muted, 5 sound, 6 snapshot).
#pragma once

#include <QToolButton>

#include "EntyMediaInfo.h"
#include "IPlayer.h"

namespace playerbuttons {

QToolButton* Make(QWidget* parent, const char* name, int image, const QString& hint);
void SetImage(QToolButton* button, int image);
int Image(const QToolButton* button);
// The big play button laid over a video area: a white sign on a dark disc
// with a light ring, readable on black and on a bright picture alike.
QToolButton* MakeBigPlay(QWidget* parent, const char* name, const QString& hint, int side);

// What the two player forms do alike with their player.

// Mute on or off: the button's picture, the volume bar usable only with sound.
void ToggleMute(IPlayer* player, QToolButton* btnSilent, QWidget* volume);
// Stop with wait, unless a stop is already under way further up the stack
// (the wait runs the event loop, which can deliver the end of the playback).
void StopOnce(IPlayer* player, bool& stopping);
// Plays path on sink; the reason when it cannot, empty when it plays.
QString Open(IPlayer& player, const TMediaInfo& item, ffe::player::IDisplaySink* sink);

} // namespace playerbuttons
