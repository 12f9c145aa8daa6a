// The splash window shown while the main window is made.
#pragma once

#include <functional>

#include <QWidget>

class QLabel;

class TLoadFm : public QWidget {
    Q_OBJECT
public:
    static constexpr int FadeMs = 1000;

    // picture: the splash picture; a missing one leaves the caption alone.
    explicit TLoadFm(const QString& picture, QWidget* parent = nullptr);

    // Fades the window out and closes it, then runs done.
    void FadeOut(std::function<void()> done);

private:
    QLabel* imgLoad = nullptr;
};
