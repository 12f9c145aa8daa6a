/*
 * Shows a centred splash picture with a caption and, on FadeOut, closes itself after FadeMs, by
 * animation or by timer, before calling the given function.
 */
#include "FMLoad.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

#include "UnitNamedControls.h"

TLoadFm::TLoadFm(const QString& picture, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FMLoad"));
    // close() destroys the window, so it must be created with new and not used after the fade. The
    // deletion is deferred, which lets finish still run done after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(400, 260);
    imgLoad = make<QLabel>(this, "imgLoad");
    imgLoad->setGeometry(0, 0, 400, 260);
    imgLoad->setPixmap(QPixmap(picture));
    auto* caption = make<QLabel>(this, "lblLoadCaption",
                                 QCoreApplication::translate("TMainApp", "MorvaneRM/RMVB视频格式转换器 1.2.1"));
    caption->setGeometry(0, 178, 400, 32);
    caption->setAlignment(Qt::AlignCenter);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TLoadFm::FadeOut(std::function<void()> done) {
    const auto finish = [this, done = std::move(done)] {
        close();
        if (done)
            done();
    };
    // A screenless platform has no opacity: the splash just stays its time.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        // With this as context, the timer is dropped if the window is destroyed first; done is
        // then not called. The same holds for the animation's connection.
        QTimer::singleShot(FadeMs, this, finish);
        return;
    }
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(FadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, finish);
    fade->start();
}
