// The toolbar across the top of the main window: one button per main
// action, and two lines of hints.
#pragma once

#include <QFrame>

class QLabel;
class QToolButton;

class TToolBarFrm : public QFrame {
    Q_OBJECT
public:
    // The buttons run the window's actions and menus, found by their names.
    explicit TToolBarFrm(QWidget& window, QWidget* parent = nullptr);

private:
    QToolButton* addButton(const char* name, const char* action, const char* menu = nullptr);
    void addDivider();

    QWidget& window_;
    int x_ = 6;

    QToolButton* tbtnAddFile = nullptr;
    QToolButton* tbtnRmvFile = nullptr;
    QToolButton* tbtnClip = nullptr;
    QToolButton* tbtnChain = nullptr;
    QToolButton* tbtnEffects = nullptr;
    QToolButton* tbtnAddClone = nullptr;
    QToolButton* tbtnConvert = nullptr;
    QToolButton* tbtnPause = nullptr;
    QToolButton* tbtnStop = nullptr;
    QLabel* lblThanks = nullptr;
    QLabel* lblHint = nullptr;
};
