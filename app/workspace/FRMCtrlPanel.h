// The output panel below the conversion list: the chosen profile with the
// button that opens the chooser, the output folder, and the log box.
#pragma once

#include <QFrame>
#include <QIcon>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class IUiDialogs;
class TMediaInfo;
class TPfDataAdapter;
class TProfile;

class TCtrlPanelFrm : public QFrame {
    Q_OBJECT
public:
    static constexpr int MaxFolderLength = 4096;

    // chooserIcon: the picture of the chooser button.
    TCtrlPanelFrm(TPfDataAdapter& adapter, IUiDialogs& dialogs, const QIcon& chooserIcon,
                  QWidget* parent = nullptr);

    void WriteLog(const QString& text, bool replace);
    // The profile box on the screen, where the chooser opens from this panel.
    QRect ProfileBoxOnScreen() const;

public slots:
    void btnOutputOpenClick();
    void btnOpenCvtWndClick();
    void edtProfileNameMouseDown();
    // Checks the folder when editing ends or after browsing: an existing,
    // writable folder becomes the output folder; anything else is refused
    // with a message and the box shows the output folder again.
    void edtOutputBroChange();
    void ProfileChanged(TProfile* profile);
    void ItemChanged(TMediaInfo* item);

signals:
    // The chooser, opened from this panel (not from a row).
    void chooserRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls(const QIcon& chooserIcon);
    void wireEvents();
    void browseFolder();
    bool usableFolder(const QString& folder) const;

    TPfDataAdapter& adapter_;
    IUiDialogs& dialogs_;

    QLineEdit* edtProfileName = nullptr;
    QToolButton* btnOpenCvtWnd = nullptr;
    QLineEdit* edtOutputBro = nullptr;
    QToolButton* btnOutputOpen = nullptr;
    QPlainTextEdit* mmoLog = nullptr;
    QToolButton* btnPopupLogFile = nullptr;
};
