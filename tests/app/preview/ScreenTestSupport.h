// Screenshots of what the X server shows, and what counts as a picture in them.
#pragma once

#include <set>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include "app/WidgetCheck.h"

namespace previewtest {

// What the X server shows of the widget's window, saved under name; every
// control of the window is checked as it is shown.
inline QImage Screenshot(QWidget* w, const char* name) {
    QCoreApplication::processEvents();
    EXPECT_TRUE(widgetcheck::Readable(w->window())) << name;
    const QImage shot = w->screen()->grabWindow(w->window()->winId()).toImage();
    const QString dir = qEnvironmentVariable("RMCONV_SCREENSHOTS", "screenshots");
    QDir().mkpath(dir);
    shot.save(QDir(dir).filePath(QString::fromLatin1(name) + ".png"));
    return shot;
}

// A picture rather than black or a caption: a good share of the pixels lit,
// in many colours (a caption on black has a few greys).
inline ::testing::AssertionResult LooksLikeAPicture(const QImage& shot, QRect area) {
    int lit = 0, total = 0;
    std::set<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QRgb p = shot.pixel(x, y);
            ++total;
            if (qRed(p) + qGreen(p) + qBlue(p) > 60)
                ++lit;
            colours.insert(p & 0xF0F0F0);
        }
    if (lit * 5 > total && colours.size() > 40)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << lit << " of " << total << " lit, " << colours.size()
                                         << " colours";
}

inline bool IsBlack(const QImage& shot, QRect area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (qRed(p) + qGreen(p) + qBlue(p) > 30)
                return false;
        }
    return true;
}

inline QRect In(const QWidget* child, const QWidget* top) {
    return QRect(child->mapTo(top, QPoint(0, 0)), child->size());
}

} // namespace previewtest
