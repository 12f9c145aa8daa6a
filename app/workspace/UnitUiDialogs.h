// The program's dialogs: the system's message boxes and file dialogs, with
// the main window as parent and its caption as title.
#pragma once

#include <QPointer>

#include "UiDialogs.h"

class QWidget;

class TQtUiDialogs : public IUiDialogs {
public:
    explicit TQtUiDialogs(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }

    bool ChooseFolder(const QString& title, QString& folder) override;
    QStringList ChooseFiles(const QString& filter) override;
    void Information(const QString& text) override;
    void Warning(const QString& text) override;
    void Report(const QString& text, const QString& detail) override;
    bool Question(const QString& text) override;
    bool ChooseFont(QFont& font) override;
    bool ChooseColor(QColor& colour) override;

private:
    QString caption() const;
    QPointer<QWidget> owner_;
};
