#include "UnitUiDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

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

bool TQtUiDialogs::Question(const QString& text) {
    return QMessageBox::question(owner_, caption(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}
