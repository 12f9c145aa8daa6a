/*
 * Builds the main window around a shared adapter and turns user actions into calls on the file
 * list, the profile chooser and the parameter frames. The constructor makes the adapter, actions,
 * menus and empty panels; the frames come with the first show, so handlers that use them need the
 * window to have been shown. Action states follow adapter events (ItemChanged, ProfileChanged) and
 * the list's conversion events, and menu entries mirror their actions. Requests from frames go
 * through the same actions as the menus, with their data left in members beforehand. Closing is
 * refused while a conversion runs.
 */
#include "FMMain.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "FMFloatConvert.h"
#include "FRMAllParams.h"
#include "FRMCtrlPanel.h"
#include "FRMQuickParams.h"
#include "FRMToolBar.h"
#include "FRMVideoList.h"
#include "UnitNamedControls.h"
#include "UnitPfDataAdapter.h"
#include "UnitTools.h"
#include "UnitUiDialogs.h"
#include "support/FFLoad.h"

namespace {

constexpr int ClientWidth = 980;
constexpr int ClientHeight = 690;
// The toolbar is 60 pixels high at the top of the client area; the panels start two pixels below
// it.
constexpr int ContentTop = 62;
constexpr int PlayWidth = 236;
constexpr int ParamsWidth = 224;
constexpr int CtrlPanelHeight = 116;
constexpr int ItemSlot = 0;
constexpr int ProfileSlot = 3;

} // namespace

// Pairs of caption and patterns, divided by '|'. The file dialog gets it through QtFileFilter and
// the folder search uses it as it stands, so a new extension here takes effect in both.
const QString TMainApp::kMediaFilter = QStringLiteral(
    "Video/Audio/Picture Files|*.3GP;*.ASF;*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;*.MPEG;*.MPG;*.NSV;"
    "*.OGM;*.RM;*.RMVB;*.TP;*.TS;*.VOB;*.WMV;*.MTS;*.M2TS;*.AAC;*.AC3;*.APE;*.DTS;*.FLAC;*.M4A;*.MKA;*.MP2;"
    "*.MP3;*.MPA;*.MPC;*.OFR;*.OGG;*.RA;*.TTA;*.WAV;*.WMA;*.BMP;*.GIF;*.JPEG;*.JPG;*.PNG;|Video Files|*.3GP;"
    "*.ASF;*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;*.MPEG;*.MPG;*.NSV;*.OGM;*.RM;*.RMVB;*.TP;*.TS;"
    "*.VOB;*.WMV;*.MTS;*.M2TS;|Audio Files|*.AAC;*.AC3;*.APE;*.DTS;*.FLAC;*.M4A;*.MKA;*.MP2;*.MP3;*.MPA;"
    "*.MPC;*.OFR;*.OGG;*.RA;*.TTA;*.WAV;*.WMA;|Picture Files|*.BMP;*.GIF;*.JPEG;*.JPG;*.PNG;|All Files|*.*");

QString TMainApp::QtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Steps by caption and patterns; a last caption without patterns is left out.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            if (pattern == QLatin1String("*.*")) {
                patterns << QStringLiteral("*"); // names without a dot too
                continue;
            }
            patterns << pattern;
            if (pattern.toLower() != pattern)
                patterns << pattern.toLower();
        }
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(u' '));
    }
    return filters.join(QStringLiteral(";;"));
}

TMainApp::TMainApp(IUiDialogs* dialogs, TListFactory list)
    : dialogs_(dialogs), listFactory_(std::move(list)) {
    // Dialogs passed in stay the caller's and must outlive the window; otherwise the window makes
    // and owns its own.
    if (!dialogs_) {
        ownDialogs_ = std::make_unique<TQtUiDialogs>(this);
        dialogs_ = ownDialogs_.get();
    }
    // The factory lets a caller supply another list frame; the default makes the normal one. It is
    // called later, in FormShow.
    if (!listFactory_)
        listFactory_ = [](TPfDataAdapter& adapter, IUiDialogs& d, QWidget* parent) {
            return new TVideoListFrm(adapter, d, parent);
        };
    FormCreate();
}

TMainApp::~TMainApp() {
    // The frames hold the adapter; they go before it.
    delete centralWidget();
    delete chooser_;
}

void TMainApp::FormCreate() {
    setObjectName(QStringLiteral("FMMain"));
    setWindowTitle(tr("MorvaneRM/RMVB视频格式转换器 1.2.1"));
    // The order matters: the pictures need the adapter's folder, the actions need the pictures,
    // the menus copy the actions' state, and the panels' layout code sets the check mark of
    // actShowParams.
    adapter_ = std::make_unique<TPfDataAdapter>();
    imglstActions = TImageList(adapter_->AppFolder, QStringLiteral("Resource/tool%1.png"), ImageCount);
    buildActions();
    buildMenus();
    buildPanels();
    // These calls are how a change of the current profile or item reaches the actions, whichever
    // frame caused it.
    adapter_->AddProfileListener(ProfileSlot, [this](TProfile* p) { ProfileChanged(p); });
    adapter_->AddItemListener(ItemSlot, [this](TMediaInfo* i) { ItemChanged(i); });
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(ClientWidth / 2, ClientHeight / 2));
}

void TMainApp::buildActions() {
    // Each row holds a reference to an action member, so the loop below fills the members
    // themselves. An image of -1 means no picture, and a null execute means that the loop connects
    // nothing.
    const struct {
        QAction*& action;
        const char* name;
        QString hint;
        int image;
        bool enabled;
        bool visible;
        void (TMainApp::*execute)();
    } table[] = {
        {actAddFile, "actAddFile", tr("添加文件(s)"), ImageAddFile, true, true, &TMainApp::actAddFileExecute},
        {actAddDic, "actAddDic", {}, -1, true, true, &TMainApp::actAddDicExecute},
        {actRmvItem, "actRmvItem", tr("移除所选项"), ImageRemove, false, true, &TMainApp::actRmvItemExecute},
        {actClearAll, "actClearAll", {}, -1, false, true, &TMainApp::actClearAllExecute},
        {actItemProperty, "actItemProperty", {}, -1, false, true, &TMainApp::actItemPropertyExecute},
        {actSelectAll, "actSelectAll", {}, -1, true, true, &TMainApp::actSelectAllExecute},
        {actUnSelect, "actUnSelect", {}, -1, true, true, &TMainApp::actUnSelectExecute},
        {actConvert, "actConvert", tr("开始转换所选项"), ImageConvert, false, true, &TMainApp::actConvertExecute},
        {actCvtPause, "actCvtPause", tr("暂停转换"), ImagePause, false, true, &TMainApp::actCvtPauseExecute},
        {actCvtStop, "actCvtStop", tr("停止转换"), ImageStop, false, true, &TMainApp::actCvtStopExecute},
        {actClip, "actClip", tr("编辑影片效果"), ImageEffects, false, true, &TMainApp::actClipExecute},
        {actEffect, "actEffect", tr("影片效果"), ImageEffects, false, false, &TMainApp::actEffectExecute},
        {actChain, "actChain", tr("链接所选文件[暂未开放]"), ImageChain, false, false, nullptr},
        {actAddClone, "actAddClone", tr("追加转换方案[暂未开放]"), ImageAddClone, false, false, nullptr},
        {actSettings, "actSettings", {}, -1, true, true, nullptr},
        {actOpenDic, "actOpenDic", {}, -1, true, true, nullptr},
        {actOverView, "actOverView", {}, -1, true, true, nullptr},
        {actPopupCvtWnd, "actPopupCvtWnd", {}, ImageChooser, true, true, &TMainApp::actPopupCvtWndExecute},
        {actExit, "actExit", {}, -1, true, true, &TMainApp::actExitExecute},
        {actHelpOnline, "actHelpOnline", {}, -1, true, true, &TMainApp::actHelpOnlineExecute},
        {actContactUs, "actContactUs", {}, -1, true, true, &TMainApp::actContactUsExecute},
        {actAboutUs, "actAboutUs", {}, -1, true, true, &TMainApp::actAboutUsExecute},
        {actShowParams, "actShowParams", {}, -1, true, true, nullptr},
        {actPreview, "actPreview", {}, -1, true, true, nullptr},
    };
    for (const auto& row : table) {
        row.action = new QAction(this);
        row.action->setObjectName(QString::fromLatin1(row.name));
        row.action->setToolTip(row.hint);
        row.action->setStatusTip(row.hint);
        row.action->setIconText(row.hint);
        if (row.image >= 0)
            setActionImage(row.action, imglstActions, row.image);
        row.action->setEnabled(row.enabled);
        row.action->setVisible(row.visible);
        // connect() must not be given a null member function, so rows without a handler are
        // skipped.
        if (row.execute)
            connect(row.action, &QAction::triggered, this, row.execute);
    }
    // Without an address there is nothing for them to open.
    actHelpOnline->setVisible(false);
    // SetWebAddresses shows the two again once it is given an address.
    actContactUs->setVisible(false);
    for (QAction* toggle : {actShowParams, actPreview})
        toggle->setCheckable(true);
    // toggled, not triggered: a check mark set from code, as fitParamsColumn does, has to reach
    // the handlers too, and they need the new state.
    connect(actShowParams, &QAction::toggled, this, &TMainApp::actShowParamsExecute);
    connect(actPreview, &QAction::toggled, this, &TMainApp::actPreviewExecute);
}

void TMainApp::buildMenus() {
    QMenuBar* mmMain = menuBar();
    mmMain->setObjectName(QStringLiteral("mmMain"));
    // A menu entry shows its own caption and follows its action; a hidden
    // entry stays hidden whatever the action does.
    const auto entry = [this](QMenu* menu, QAction* action, const QString& caption, bool shown = true) {
        // Each entry is an action of its own, since one QAction has a single text while the same
        // command has different captions in different menus.
        QAction* item = menu->addAction(caption);
        item->setCheckable(action->isCheckable());
        // Copies the state one way, from action to entry, so code elsewhere changes only the
        // action.
        const auto follow = [item, action, shown] {
            item->setEnabled(action->isEnabled());
            item->setVisible(shown && action->isVisible());
            item->setIcon(action->icon());
            item->setChecked(action->isChecked());
        };
        // The first call takes over the state the action already has; changed reports later
        // changes only.
        follow();
        // A checkable entry flips its own mark when clicked; the action then toggles and follow
        // sets the entry to the action's state. A disabled action ignores trigger().
        connect(item, &QAction::triggered, action, &QAction::trigger);
        connect(action, &QAction::changed, item, follow);
        return item;
    };

    QMenu* file = mmMain->addMenu(tr("   文件(&F)   "));
    // Shortcuts go on the menu-bar entries alone. Giving the same key to the pop-up menu's entry
    // as well would make it ambiguous, and Qt would trigger neither.
    entry(file, actAddFile, tr("添加文件..."))->setShortcut(QKeySequence::Open);
    entry(file, actAddDic, tr("添加文件目录..."));
    file->addSeparator();
    // Kept out of sight, while the action itself still works for the list's property requests.
    entry(file, actItemProperty, tr("属性"), false);
    file->addSeparator();
    entry(file, actExit, tr("退出"));

    QMenu* edit = mmMain->addMenu(tr("   编辑(&E)   "));
    entry(edit, actRmvItem, tr("移除所选项"))->setShortcut(QKeySequence::Delete);
    entry(edit, actClearAll, tr("清空列表"));
    edit->addSeparator();
    entry(edit, actSelectAll, tr("选择所有项目"))->setShortcut(QKeySequence::SelectAll);
    entry(edit, actUnSelect, tr("取消全部选择"));
    edit->addSeparator();
    entry(edit, actChain, tr("合并媒体"));
    entry(edit, actClip, tr("媒体剪辑"));
    entry(edit, actEffect, tr("编辑特效"));
    entry(edit, actAddClone, tr("增加转换方案"));

    QMenu* convert = mmMain->addMenu(tr("   转换(&C)   "));
    entry(convert, actConvert, tr("开始转换所选项目"))->setShortcut(Qt::Key_F5);
    entry(convert, actCvtPause, tr("暂停转换"))->setShortcut(Qt::Key_F6);
    entry(convert, actCvtStop, tr("停止转换"));
    convert->addSeparator();
    entry(convert, actPreview, tr("转换时预览画面"));
    entry(convert, actShowParams, tr("详细转换参数设置"));

    QMenu* help = mmMain->addMenu(tr("   帮助(&H)   "));
    entry(help, actHelpOnline, tr("在线帮助"));
    help->addSeparator();
    entry(help, actContactUs, tr("客户反馈"));
    entry(help, actAboutUs, tr("关于我们"));

    // These two pop-up menus are built here but not attached to the menu bar; they reuse the same
    // actions, so their entries grey out together with those of the main menu.
    pmMainFile = make<QMenu>(this, "pmMainFile");
    entry(pmMainFile, actAddFile, tr("添加文件..."))->setToolTip(tr("添加文件"));
    entry(pmMainFile, actAddDic, tr("添加文件目录..."));
    pmMainRmv = make<QMenu>(this, "pmMainRmv");
    entry(pmMainRmv, actRmvItem, tr("移除"));
    entry(pmMainRmv, actClearAll, tr("清空列表"));
}

void TMainApp::buildPanels() {
    auto* client = make<QWidget>(nullptr, "panelClient");
    // The panels below are placed by fixed coordinates, which hold only as long as the client
    // keeps this size or fitParamsColumn recomputes them.
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);
    // Not resizable: the client area stays 980 x 690 under the menu bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    panelContent = make<QFrame>(client, "panelContent");
    panelContent->setGeometry(0, ContentTop, ClientWidth, ClientHeight - ContentTop);
    spltrContent = make<QSplitter>(panelContent, "spltrContent", Qt::Horizontal);
    spltrContent->setGeometry(panelContent->rect());
    spltrContent->setHandleWidth(3);
    spltrContent->setChildrenCollapsible(false);
    // A widget created with the splitter as parent joins it in order of creation: left, play,
    // params. The handle indexes below and the setSizes lists rely on this order.
    panelLeft = make<QFrame>(spltrContent, "panelLeft");
    panelPlay = make<QFrame>(spltrContent, "panelPlay");
    panelPlay->setFixedWidth(PlayWidth);
    panelParams = make<QFrame>(spltrContent, "panelParams");
    panelParams->setFixedWidth(ParamsWidth);
    // handle(i) lies before widget i, so 1 is between left and play and 2 between play and params.
    // Handle 0 exists but is not shown.
    spltrContent->handle(1)->setObjectName(QStringLiteral("spltr1"));
    spltrContent->handle(2)->setObjectName(QStringLiteral("spltr2"));
    panelParams->hide();
    for (QFrame* panel : {panelLeft, panelPlay, panelParams})
        panel->setLayout(new QVBoxLayout);
    // The cast holds because the loop above gave these panels a QVBoxLayout.
    leftColumn_ = static_cast<QVBoxLayout*>(panelLeft->layout());
    playColumn_ = static_cast<QVBoxLayout*>(panelPlay->layout());
    for (QFrame* panel : {panelLeft, panelPlay, panelParams}) {
        panel->layout()->setContentsMargins(0, 0, 0, 0);
        panel->layout()->setSpacing(0);
    }
    // Installed after the hide above, so fitParamsColumn does not run while the window is still
    // being built.
    panelParams->installEventFilter(this);
    buildStatusBar();
}

void TMainApp::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("sbMain"));
    bar->setSizeGripEnabled(false);
    lblSnapshot = make<QLabel>(bar, "lblSnapshot");
    lblSnapshot->setTextFormat(Qt::RichText);
    // The link holds a plain folder path, not a URL, so it is converted when clicked.
    connect(lblSnapshot, &QLabel::linkActivated, this,
            [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
    bar->addWidget(lblSnapshot, 1);
    // The batch's time left, set while it converts.
    bar->addPermanentWidget(make<QLabel>(bar, "lblTimeLeft"));
}

void TMainApp::ShowSnapshot(const QString& path) {
    const QFileInfo file(path);
    // The label shows rich text, so names are escaped: "A&B.png" goes in as "A&amp;B.png". One
    // arg() call with three values replaces all places at once, so a "%2" inside a file name stays
    // as it is.
    lblSnapshot->setText(tr("截图已保存: %1, 在 %2 <a href=\"%3\">打开文件夹</a>")
                             .arg(file.fileName().toHtmlEscaped(), file.absolutePath().toHtmlEscaped(),
                                  file.absolutePath().toHtmlEscaped()));
    lblSnapshot->setToolTip(path);
}

// Show and hide are told to the panel's parent at once, also before the
// window is on screen (settings restore the panel then).
bool TMainApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panelParams && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        fitParamsColumn();
    return QMainWindow::eventFilter(watched, event);
}

void TMainApp::fitParamsColumn() {
    // isHidden() tells the panel's own setting even before the window is on screen, when
    // isVisible() would still be false.
    const bool shown = !panelParams->isHidden();
    // With the panel shown the width is 980 + 224 + 3 = 1207, otherwise 980. The panel thus adds
    // to the window and takes nothing from the list.
    const int width = ClientWidth + (shown ? ParamsWidth + spltrContent->handleWidth() : 0);
    centralWidget()->setFixedSize(width, ClientHeight);
    panelContent->setGeometry(0, ContentTop, width, ClientHeight - ContentTop);
    spltrContent->setGeometry(panelContent->rect());
    // The parameter panel can be shown before the first show of the window, when there is no
    // toolbar yet.
    if (FRMToolBar)
        FRMToolBar->setGeometry(0, 0, width, 60);
    // The list column gets 980 - 236 - 3 = 741. With the panel shown, 741 + 3 + 236 + 3 + 224
    // makes up the 1207.
    spltrContent->setSizes({ClientWidth - PlayWidth - spltrContent->handleWidth(), PlayWidth, ParamsWidth});
    // Its toggle shows the panel again, which is shown already: no loop.
    actShowParams->setChecked(shown);
    // A window that grew past the screen's right edge moves left.
    if (const QScreen* screen = this->screen(); screen && isVisible()) {
        // Applies the new size now; otherwise frameGeometry() below would still give the old
        // width.
        adjustSize();
        const QRect room = screen->availableGeometry();
        const QRect frame = frameGeometry();
        // Moves by the excess only: a frame ending at 2000 on a screen ending at 1919 goes 81
        // pixels left, but not beyond the screen's left edge.
        if (frame.right() > room.right())
            move(std::max(room.left(), x() - (frame.right() - room.right())), y());
    }
}

// Only shows or hides; the resulting ShowToParent or HideToParent event brings fitParamsColumn in,
// so the layout follows whichever way the panel is switched.
void TMainApp::actShowParamsExecute(bool shown) { panelParams->setVisible(shown); }

void TMainApp::actPreviewExecute(bool on) {
    if (FRMVideoList)
        FRMVideoList->SetPreview(on);
}

void TMainApp::showEvent(QShowEvent* event) {
    // Show events come again after each hide. The flag is set before FormShow, so the frames are
    // made once even if building them brings on another show event.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
    QMainWindow::showEvent(event);
}

// The frames in their fixed order: each registers its adapter listeners as
// it is made, and the output panel's log box takes over the lines logged
// before it existed.
void TMainApp::FormShow() {
    QWidget* client = centralWidget();
    FRMToolBar = new TToolBarFrm(*this, client);
    FRMToolBar->setGeometry(0, 0, client->width(), 60);
    FRMToolBar->show();

    // The list is made before the parameter frames are wired, since their refresh callback and
    // wireList use it.
    FRMVideoList = listFactory_(*adapter_, *dialogs_, panelLeft);
    // Stretch 1 gives the list the height left over by the control panel, which is fixed at 116.
    leftColumn_->addWidget(FRMVideoList, 1);
    FRMCtrlPanel = new TCtrlPanelFrm(*adapter_, *dialogs_, imglstActions.icon(ImageChooser), panelLeft);
    FRMCtrlPanel->setFixedHeight(CtrlPanelHeight);
    leftColumn_->addWidget(FRMCtrlPanel);

    FRMQuickParams = new TQuickParamsFrm(*adapter_, panelPlay);
    playColumn_->addWidget(FRMQuickParams);
    CreatePlayPanel(playColumn_);

    FRMAllParams = new TAllParamsFrm(*adapter_, *dialogs_, panelParams);
    panelParams->layout()->addWidget(FRMAllParams);

    // Either parameter frame can have the list recompute its estimates, and each gets the other as
    // its peer. Both must exist before SetPeers is called.
    const auto refresh = [this] { FRMVideoList->RefreshEstimates(); };
    FRMQuickParams->SetPeers(refresh, FRMAllParams);
    FRMAllParams->SetPeers(refresh, FRMQuickParams);
    wireList();
    connect(FRMCtrlPanel, &TCtrlPanelFrm::chooserRequested, this, [this] {
        // Marks the request as coming from the control panel, so the chooser is placed at the
        // profile box and not at the last list row.
        FromRow = false;
        actPopupCvtWnd->trigger();
    });
    // The same 741 for the list column as in fitParamsColumn; the 3 is the handle width set in
    // buildPanels.
    spltrContent->setSizes({ClientWidth - PlayWidth - 3, PlayWidth, ParamsWidth});

    // Missing pictures are only logged; the program goes on without them.
    if (!imglstActions.Missing().isEmpty())
        adapter_->Log(tr("***找不到图片, 使用默认外观: %1").arg(imglstActions.Missing().join(QStringLiteral(", "))));
    if (!adapter_->Loaded) {
        adapter_->Log(tr("***转换方案目录读取失败: %1").arg(adapter_->LoadError));
        // After the window is up, so that the box has it as parent.
        QTimer::singleShot(0, this, [this, message = tr("转换方案目录读取失败: %1").arg(adapter_->LoadError)] {
            dialogs_->Warning(message);
        });
    }
}

void TMainApp::wireList() {
    // The list gets a function and not a value, because FromRow changes with each request for the
    // chooser.
    FRMVideoList->SetChooserFromRow([this] { return FromRow; });
    connect(FRMVideoList, &TVideoListFrm::convertingChanged, this, &TMainApp::conversionChanged);
    connect(FRMVideoList, &TVideoListFrm::selectionCleared, this,
            [this] { FRMQuickParams->ResetControlsState(false, false); });
    connect(FRMVideoList, &TVideoListFrm::profileChooserRequested, this, [this](QPoint position) {
        // The three members must be set before the trigger, because triggered carries no position
        // and actPopupCvtWndExecute reads them.
        FromRow = true;
        ChooserLeft = position.x();
        ChooserTop = position.y();
        actPopupCvtWnd->trigger();
    });
    connect(FRMVideoList, &TVideoListFrm::itemPropertyRequested, this, [this](const QString& text) {
        // Stored first for the same reason: the action cannot carry the text. If actItemProperty
        // is disabled, the trigger does nothing.
        DetailText = text;
        actItemProperty->trigger();
    });
    // Going through actClip means the request is ignored while that action is disabled, as it is
    // without a usable current item.
    connect(FRMVideoList, &TVideoListFrm::effectEditorRequested, actClip, &QAction::trigger);
}

// False before the first show, when there is no list yet; this lets the adapter listeners and
// closeEvent ask at any time.
bool TMainApp::converting() const { return FRMVideoList && FRMVideoList->Converting(); }

// Both the start and the final event put the pause button back to "pause",
// so that a conversion stopped while paused does not start the next one
// with a press that only resumes.
void TMainApp::conversionChanged(bool isConverting) {
    setActionImage(actCvtPause, imglstActions, ImagePause);
    if (isConverting) {
        // Removing and clearing are blocked from the start of a batch, and the parameter frames
        // are locked with them.
        actRmvItem->setEnabled(false);
        actClearAll->setEnabled(false);
        FRMQuickParams->ResetControlsState(true, false);
        FRMAllParams->EnablePages(false, false);
        return;
    }
    // Convert is not switched on again here. ItemChanged or ProfileChanged does that when the
    // current item has a profile. Remove likewise waits for ItemChanged.
    actConvert->setEnabled(false);
    actCvtPause->setEnabled(false);
    actCvtStop->setEnabled(false);
    actClearAll->setEnabled(true);
}

void TMainApp::ProfileChanged(TProfile* profile) {
    const TMediaInfo* item = adapter_->CurrentItem;
    // Convert becomes available only if the chosen profile is the one the current item carries; a
    // null profile switches it off. During a batch the state is left alone.
    if (item && !converting())
        actConvert->setEnabled(profile && profile == item->Profile);
}

void TMainApp::ItemChanged(TMediaInfo* item) {
    // Looks at this item alone, so a waiting item can still be edited while others convert.
    // Convert below is stricter: it also needs a profile and no batch running.
    const bool usable = item && !item->Converting;
    for (QAction* action : {actRmvItem, actClip, actEffect, actItemProperty, actUnSelect})
        action->setEnabled(usable);
    actConvert->setEnabled(usable && item->Profile && !converting());
}

void TMainApp::actAddFileExecute() {
    QByteArrayList files;
    for (const QString& file : dialogs_->ChooseFiles(QtFileFilter(kMediaFilter)))
        files << QFile::encodeName(file);
    AddMediaFiles(files);
}

void TMainApp::actAddDicExecute() {
    QString folder;
    // A cancelled folder dialog leaves the list and the actions as they were.
    if (!TPFTools::BrowseFolder(*dialogs_, tr("Add Media Folder"), folder))
        return;
    AddMediaFiles(TPFTools::FindMediaFiles(QFile::encodeName(folder), kMediaFilter));
}

void TMainApp::AddMediaFiles(const QByteArrayList& files) {
    // A cancelled dialog or a folder without matching files ends here, so Clear is not switched on
    // for an empty list.
    if (files.isEmpty())
        return;
    actClearAll->setEnabled(true);
    actSelectAll->setEnabled(true);
    FRMVideoList->AddFiles(files);
}

void TMainApp::actRmvItemExecute() { FRMVideoList->RemoveSelected(); }

void TMainApp::actClearAllExecute() { FRMVideoList->ClearAll(); }

void TMainApp::actItemPropertyExecute() { ShowItemDetail(); }

void TMainApp::actSelectAllExecute() { FRMVideoList->SelectAll(); }

void TMainApp::actUnSelectExecute() { FRMVideoList->UnselectAll(); }

// The action states change only when tasks were started.
void TMainApp::actConvertExecute() {
    if (!FRMVideoList->StartConversion())
        return;
    actConvert->setEnabled(false);
    actCvtPause->setEnabled(true);
    actCvtStop->setEnabled(true);
}

void TMainApp::actCvtPauseExecute() {
    // The picture on the action is the only record of the pause state here: ImagePause means
    // running, so a press pauses with 2; otherwise it resumes with 3. Changing the picture
    // elsewhere changes what the next press does.
    if (actionImage(actCvtPause) == ImagePause) {
        setActionImage(actCvtPause, imglstActions, ImageResume);
        FRMVideoList->PauseResume(2);
    } else {
        setActionImage(actCvtPause, imglstActions, ImagePause);
        FRMVideoList->PauseResume(3);
    }
}

void TMainApp::actCvtStopExecute() {
    // Declining leaves the batch running and the buttons untouched.
    if (!dialogs_->Question(tr("确定要停止所有转换中的任务吗？")))
        return;
    // Switched off before the stop is requested, so pause or stop cannot be pressed again while
    // the tasks are ending.
    actConvert->setEnabled(false);
    actCvtPause->setEnabled(false);
    actCvtStop->setEnabled(false);
    FRMVideoList->StopConversion();
}

void TMainApp::actClipExecute() {
    // The mark is refreshed after the editor call returns, so it reflects what the item holds by
    // then.
    RunEffectsEditor(0, true);
    showEffectMark();
}

void TMainApp::actEffectExecute() {
    RunEffectsEditor(1, false);
    showEffectMark();
}

void TMainApp::showEffectMark() {
    const TMediaInfo* item = adapter_->CurrentItem;
    // One of clip, crop or watermark is enough for the mark; without a current item it is cleared.
    FRMVideoList->ShowEffectMark(item && (item->Clip || item->Crop || item->WaterMark));
}

void TMainApp::actPopupCvtWndExecute() {
    // Made at first use and kept, so later calls find the category and profiles last shown.
    if (!chooser_)
        chooser_ = new TFloatConvertForm(*adapter_, this);
    if (chooser_->isActiveWindow())
        return;
    QPoint position(ChooserLeft, ChooserTop);
    // Without a row, the chooser goes above the profile box. For a box at 300, 600 and the
    // chooser's height of 409, that is 296 and 600 - 409 - 4 = 187.
    if (!FromRow) {
        const QRect box = FRMCtrlPanel->ProfileBoxOnScreen();
        position = QPoint(box.left() - 4, box.top() - chooser_->height() - 4);
    }
    // Taken from the wanted position, so on several monitors the chooser stays on the one where it
    // was asked for. A point outside every screen gives null, and the window's own screen is used.
    QScreen* screen = QGuiApplication::screenAt(position);
    if (!screen)
        screen = this->screen();
    // Moved before it is shown, so it does not appear in one place and jump to another.
    chooser_->move(TFloatConvertForm::FitOnScreen(position, chooser_->size(), screen->availableGeometry()));
    chooser_->show();
    chooser_->raise();
}

// Goes through closeEvent, so leaving by the menu is refused during a conversion just like the
// window's close button.
void TMainApp::actExitExecute() { close(); }

void TMainApp::SetWebAddresses(const QString& help, const QString& contact) {
    helpAddress_ = help;
    contactAddress_ = contact;
    // An empty address hides its action, and the menu entry follows through the changed signal.
    actHelpOnline->setVisible(!help.isEmpty());
    actContactUs->setVisible(!contact.isEmpty());
}

void TMainApp::openWeb(const QString& address) const {
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl(address));
}

void TMainApp::actHelpOnlineExecute() { openWeb(helpAddress_); }

void TMainApp::actContactUsExecute() { openWeb(contactAddress_); }

void TMainApp::actAboutUsExecute() { dialogs_->Information(AboutText()); }

QString TMainApp::AboutText() {
    auto& loader = ffe::TFFLoader::Instance();
    QStringList libraries;
    // One line for each library index: "name version (place)" when loaded, otherwise the name with
    // a note that it is not loaded. The dialog thus shows which copy of each library is in use.
    for (int i = 0; i < ffe::LibraryCount; ++i)
        libraries << (loader.IsLoaded(i) ? QStringLiteral("%1 %2 (%3)").arg(QString::fromStdString(loader.LibraryFileName(i)),
                                                                         QString::fromStdString(loader.VersionText(i)),
                                                                         QString::fromStdString(loader.LoadedFrom(i)))
                                         : tr("%1: 未载入").arg(QString::fromStdString(loader.LibraryFileName(i))));
    return tr("rmconv %1\nRealMedia 视频批量转换\n\n使用的媒体库:\n%2")
        .arg(QStringLiteral(RMCONV_VERSION), libraries.join(u'\n'));
}

void TMainApp::closeEvent(QCloseEvent* event) {
    if (converting()) {
        // The event is refused before the message box opens, and the user has to stop the tasks
        // and close again; nothing closes by itself later.
        event->ignore();
        dialogs_->Warning(tr("确认所有转换停止后关闭窗体!\r\n请停止所有转换中的任务然后重试."));
        return;
    }
    // Reached only when the close goes through, so a refused close leaves the play panel working.
    ReleasePlayPanel();
    // Hiding it also removes its application-wide event filter, through its hideEvent.
    if (chooser_)
        chooser_->hide();
    event->accept();
}
