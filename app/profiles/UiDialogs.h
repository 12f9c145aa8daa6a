// The modal dialogs the workspace needs, behind an interface so that tests
// can answer them. The program's implementation wraps the system dialogs.
#pragma once

#include <QString>

class IUiDialogs {
public:
    virtual ~IUiDialogs() = default;
    // The folder chooser: file-system folders only, with an edit box. True
    // and the chosen path when the user confirms.
    virtual bool ChooseFolder(const QString& title, QString& folder) = 0;
};
