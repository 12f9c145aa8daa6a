/*
 * Asks the user through Qt's modal dialogs, parented to the owner widget, and hands the answer
 * back to the caller. The choosers that fill a reference write to it only after the user accepts,
 * so a cancelled dialog leaves the caller's value untouched.
 */
#include "UnitUiDialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QWidget>

// owner_ is a QPointer and turns null when the widget is destroyed; the title is then empty
// instead of read through a dangling pointer.
QString TQtUiDialogs::caption() const {
    return owner_ ? owner_->window()->windowTitle() : QString();
}

bool TQtUiDialogs::ChooseFolder(const QString& title, QString& folder) {
    const QString chosen = QFileDialog::getExistingDirectory(
        owner_, title, folder.isEmpty() ? QStringLiteral("/") : folder, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

QStringList TQtUiDialogs::ChooseFiles(const QString& filter) {
    return QFileDialog::getOpenFileNames(owner_, QString(), QString(), filter);
}

void TQtUiDialogs::Information(const QString& text) {
    QMessageBox::information(owner_, caption(), text);
}

void TQtUiDialogs::Warning(const QString& text) {
    QMessageBox::warning(owner_, caption(), text);
}

void TQtUiDialogs::Report(const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::Warning, caption(), text, QMessageBox::Ok, owner_);
    box.setObjectName(QStringLiteral("FailureSummary"));
    box.setDetailedText(detail);
    box.exec();
}

bool TQtUiDialogs::Question(const QString& text) {
    // No is the default button and the one Escape maps to, so only a deliberate Yes returns true.
    return QMessageBox::question(owner_, caption(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool TQtUiDialogs::ChooseFont(QFont& font) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, owner_, caption());
    if (ok)
        font = chosen;
    return ok;
}

bool TQtUiDialogs::ChooseColor(QColor& colour) {
    const QColor chosen = QColorDialog::getColor(colour, owner_, caption());
    // Qt reports a cancelled colour dialog as an invalid colour; there is no separate flag as for
    // fonts.
    if (!chosen.isValid())
        return false;
    colour = chosen;
    return true;
}
