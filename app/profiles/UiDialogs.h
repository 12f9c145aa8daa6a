// The modal dialogs the workspace needs, behind an interface so that tests
// can answer them. The program's implementation wraps the system dialogs.
#pragma once

#include <QString>
#include <QStringList>

class QColor;
class QFont;

class IUiDialogs {
public:
    virtual ~IUiDialogs() = default;
    // The folder chooser: file-system folders only, with an edit box. True
    // and the chosen path when the user confirms.
    virtual bool ChooseFolder(const QString& title, QString& folder) = 0;
    // Message boxes captioned with the application's title, OK button.
    virtual void Information(const QString& text) = 0;
    virtual void Warning(const QString& text) = 0;
    // A warning that tells several things at once (the files of an add or a
    // batch that went wrong), with the engine's texts as its detail, shown
    // on request where the system's box can; here after the text.
    virtual void Report(const QString& text, const QString& detail) {
        Warning(detail.isEmpty() ? text : text + QStringLiteral("\n\n") + detail);
    }
    // Yes and No buttons; true for Yes.
    virtual bool Question(const QString& text) = 0;
    // The open dialog with several files allowed; filter in the Qt form
    // ("Desc (*.a *.b);;All Files (*)"). Empty when the user cancels.
    virtual QStringList ChooseFiles(const QString& filter) = 0;

    // The watermark's font and colour (the effects editor). Each starts on
    // the value given and, when the user confirms, leaves the choice in it.
    virtual bool ChooseFont(QFont& font) = 0;
    virtual bool ChooseColor(QColor& colour) = 0;
};
