/*
 * Builds the output panel, ties its controls to the shared adapter and reports clicks to the
 * window through chooserRequested. The constructor creates the controls first, connects them next
 * and registers with the adapter last, because the log sinks and listeners write straight into
 * those controls. A folder, typed or browsed, goes through edtOutputBroChange, which either stores
 * it in the adapter or puts the stored one back. Profile and item changes come the other way, from
 * the adapter into the profile box.
 */
#include "FRMCtrlPanel.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

#include "UiDialogs.h"
#include "UnitNamedControls.h"
#include "UnitPfDataAdapter.h"

namespace {
// The slots under which this panel registers its two listeners with the adapter.
constexpr int ProfileSlot = 0;
constexpr int ItemSlot = 2;
constexpr int LogLines = 10000; // a long batch must not grow the box without end
} // namespace

TCtrlPanelFrm::TCtrlPanelFrm(TPfDataAdapter& adapter, IUiDialogs& dialogs, const QIcon& chooserIcon,
                             QWidget* parent)
    : QFrame(parent), adapter_(adapter), dialogs_(dialogs) {
    setObjectName(QStringLiteral("FRMCtrlPanel"));
    buildControls(chooserIcon);
    wireEvents();
    // The first sink appends one line to the log, the second replaces the whole text.
    adapter_.AttachLogBox({[this](const QString& line) { WriteLog(line, false); },
                           [this](const QString& text) { WriteLog(text, true); }});
    // Runs before the box is filled, so the box shows the output folder as this call leaves it.
    adapter_.EnsureOutputFolder();
    edtOutputBro->setText(adapter_.OutputFolder);
    adapter_.AddProfileListener(ProfileSlot, [this](TProfile* p) { ProfileChanged(p); });
    adapter_.AddItemListener(ItemSlot, [this](TMediaInfo* i) { ItemChanged(i); });
}

void TCtrlPanelFrm::buildControls(const QIcon& chooserIcon) {
    setMinimumSize(486, 116);
    auto* profileLabel = new QLabel(tr("选择转换方案:"), this);
    profileLabel->setGeometry(8, 8, 84, 22);
    edtProfileName = make<QLineEdit>(this, "edtProfileName");
    edtProfileName->setGeometry(94, 8, 330, 22);
    edtProfileName->setReadOnly(true);
    edtProfileName->setCursor(Qt::PointingHandCursor);
    btnOpenCvtWnd = make<QToolButton>(this, "btnOpenCvtWnd");
    btnOpenCvtWnd->setGeometry(428, 6, 26, 26);
    btnOpenCvtWnd->setIcon(chooserIcon);
    btnOpenCvtWnd->setIconSize(QSize(22, 22));
    btnOpenCvtWnd->setAutoRaise(true);
    btnOpenCvtWnd->setToolTip(tr("选择转换方案"));

    auto* folderLabel = new QLabel(tr("输出文件目录:"), this);
    folderLabel->setGeometry(8, 36, 84, 22);
    edtOutputBro = make<QLineEdit>(this, "edtOutputBro");
    edtOutputBro->setGeometry(94, 36, 330, 22);
    edtOutputBro->setMaxLength(MaxFolderLength);
    QAction* browse = edtOutputBro->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                              QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("actOutputBrowse"));
    connect(browse, &QAction::triggered, this, &TCtrlPanelFrm::browseFolder);
    btnOutputOpen = make<QToolButton>(this, "btnOutputOpen");
    btnOutputOpen->setGeometry(428, 35, 50, 24);
    btnOutputOpen->setText(tr("打开"));
    btnOutputOpen->setToolTip(tr("打开输出文件目录"));

    mmoLog = make<QPlainTextEdit>(this, "mmoLog");
    mmoLog->setGeometry(8, 64, 470, 46);
    mmoLog->setReadOnly(true);
    // Once the limit is reached, each appended line pushes out the oldest one.
    mmoLog->setMaximumBlockCount(LogLines);
    mmoLog->setPlainText(tr("系统操作日志"));
    btnPopupLogFile = make<QToolButton>(this, "btnPopupLogFile");
    btnPopupLogFile->setToolTip(tr("点击查看日志详情"));
    btnPopupLogFile->hide();
}

void TCtrlPanelFrm::wireEvents() {
    connect(btnOpenCvtWnd, &QToolButton::clicked, this, &TCtrlPanelFrm::btnOpenCvtWndClick);
    connect(btnOutputOpen, &QToolButton::clicked, this, &TCtrlPanelFrm::btnOutputOpenClick);
    // Not on every key: each prefix of a path being typed would be refused.
    connect(edtOutputBro, &QLineEdit::editingFinished, this, [this] {
        // Typing sets the modified flag and setText clears it, so merely leaving the box or
        // pressing Enter in an unchanged one checks nothing.
        if (edtOutputBro->isModified())
            edtOutputBroChange();
    });
    // A line edit has no clicked signal, so the press is caught in eventFilter.
    edtProfileName->installEventFilter(this);
}

bool TCtrlPanelFrm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtProfileName && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        edtProfileNameMouseDown();
        // The press is used up here, so the read-only box does not start a text selection behind
        // the chooser.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void TCtrlPanelFrm::WriteLog(const QString& text, bool replace) {
    if (replace)
        mmoLog->setPlainText(text);
    else
        mmoLog->appendPlainText(text);
}

QRect TCtrlPanelFrm::ProfileBoxOnScreen() const {
    return QRect(edtProfileName->mapToGlobal(QPoint(0, 0)), edtProfileName->size());
}

void TCtrlPanelFrm::btnOpenCvtWndClick() { emit chooserRequested(); }

void TCtrlPanelFrm::edtProfileNameMouseDown() { emit chooserRequested(); }

void TCtrlPanelFrm::btnOutputOpenClick() {
    const QString folder = edtOutputBro->text();
    // The folder is tested again at the click, as it may have been removed since it was accepted;
    // unconfirmed text in the box is used as it stands.
    if (QFileInfo(folder).isDir())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    else
        dialogs_.Warning(tr("路径不存在或发生错误!"));
}

bool TCtrlPanelFrm::usableFolder(const QString& folder) const {
    // A path of blanks only is refused outright; otherwise it must be an existing directory that
    // can be written to.
    const QFileInfo info(folder);
    return !folder.trimmed().isEmpty() && info.isDir() && info.isWritable();
}

void TCtrlPanelFrm::edtOutputBroChange() {
    const QString folder = edtOutputBro->text();
    if (usableFolder(folder)) {
        // The adapter gets the tidied path, so "/a/b/../c/" is stored as "/a/c", while the box
        // keeps the text as typed.
        adapter_.SetOutputFolder(QDir::cleanPath(folder));
        // Without this the next loss of focus would check the same folder again.
        edtOutputBro->setModified(false);
        return;
    }
    // Set back first: the message box takes the focus, which ends editing
    // again.
    edtOutputBro->setText(adapter_.OutputFolder);
    // The setText above cleared the modified flag, so the editing that ends as this message opens
    // is ignored and no second message follows.
    dialogs_.Warning(tr("路径不存在或发生错误!"));
}

void TCtrlPanelFrm::browseFolder() {
    QString folder = QStringLiteral("/");
    if (!dialogs_.ChooseFolder(QString(), folder))
        return;
    // Text set by code does not raise editingFinished, so the check is called directly.
    edtOutputBro->setText(folder);
    edtOutputBroChange();
}

void TCtrlPanelFrm::ProfileChanged(TProfile* profile) {
    edtProfileName->setText(profile ? profile->FullName : QString());
}

// No item empties the box, and an item without a profile shows a prompt in place of a name.
void TCtrlPanelFrm::ItemChanged(TMediaInfo* item) {
    if (!item)
        edtProfileName->clear();
    else if (item->Profile)
        edtProfileName->setText(item->Profile->FullName);
    else
        edtProfileName->setText(tr("请为媒体文件选择转换方案"));
}
