// The media-information window: a tool window with the source's details.
#pragma once

#include <QDialog>

class QPlainTextEdit;

class TItmDetailFM : public QDialog {
    Q_OBJECT
public:
    explicit TItmDetailFM(QWidget* parent = nullptr);

    void ShowInfo(const QString& text);

    QPlainTextEdit* mmoMdInfo;
};
