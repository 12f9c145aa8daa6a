/*
 * Creates the common controls as children of the given form and places them relative to three
 * starting points. The form must call this before it builds a TPlayerControls, which copies the
 * pointers and connects to them; until then they are null.
 */
#include "PlayerWidgets.h"

#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>

#include "PlayerButtons.h"
#include "TrackBar.h"
#include "UnitNamedControls.h"

namespace {

QLabel* TimeLabel(QWidget* form, const char* name, const QString& text, QRect at) {
    auto* label = make<QLabel>(form, name);
    label->setText(text);
    label->setGeometry(at);
    return label;
}

} // namespace

void TPlayerWidgets::MakePlayerWidgets(QWidget* form, const Places& at) {
    strckbrProcess = make<TTrackBar>(form, "strckbrProcess");
    strckbrProcess->setGeometry(at.Process);

    // Room for "00:00:00" in any font, ending before the slash.
    const QPoint t = at.Times;
    lblTime = TimeLabel(form, "lblTime", QStringLiteral("00:00:00"), {t.x(), t.y(), 58, 16});
    lblTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Offsets count from the first label: it ends at 58, the slash takes 62 to 70 and the duration
    // starts at 71. With the panel's start of 59 these become 117, 121 to 129 and 130.
    lblSp1 = TimeLabel(form, "lblSp1", QStringLiteral("/"), {t.x() + 62, t.y(), 8, 16});
    lblDuration =
        TimeLabel(form, "lblDuration", QStringLiteral("00:00:00"), {t.x() + 71, t.y(), 58, 16});

    const QPoint b = at.Buttons;
    btnPlayPause = playerbuttons::Make(form, "btnPlayPause", 2,
                                       QCoreApplication::translate("TPlayerWidgets", "暂停/恢复"));
    // Buttons are 24 wide and 26 apart, which leaves gaps of 2. From a start of 8 they stand at 8,
    // 34 and 60, and the volume bar follows at 86.
    btnPlayPause->setGeometry(b.x(), b.y(), 24, 24);
    btnStop = playerbuttons::Make(form, "btnStop", 3,
                                  QCoreApplication::translate("TPlayerWidgets", "停止播放"));
    btnStop->setGeometry(b.x() + 26, b.y(), 24, 24);
    btnSilent = playerbuttons::Make(form, "btnSilent", 5,
                                    QCoreApplication::translate("TPlayerWidgets", "静音"));
    btnSilent->setGeometry(b.x() + 52, b.y(), 24, 24);
    strckbrVolumn = make<TTrackBar>(form, "strckbrVolumn");
    strckbrVolumn->setTickPosition(QSlider::NoTicks);
    strckbrVolumn->setRange(0, 128);
    // Half of the full volume.
    strckbrVolumn->SetPositionQuiet(64);
    strckbrVolumn->setGeometry(b.x() + 78, b.y() + 2, at.VolumeWidth, 20);
}
