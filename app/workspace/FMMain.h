// The main window: the menus, the toolbar, the actions every command runs,
// and the frames of the workspace (the conversion list with the output
// panel, the quick parameter panel over the player panel, and the full
// parameter panel, hidden).
#pragma once

#include <functional>
#include <memory>

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QByteArrayList>
#include <QStringList>

#include "UnitImageList.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QVBoxLayout;
class IUiDialogs;
class TAllParamsFrm;
class TCtrlPanelFrm;
class TFloatConvertForm;
class TItmDetailFM;
class TMediaInfo;
class TPfDataAdapter;
class TPlayControlFrm;
class TProfile;
class TQuickParamsFrm;
class TToolBarFrm;
class TVideoListFrm;

class TMainApp : public QMainWindow {
    Q_OBJECT
public:
    // The open dialog's filter as the add-folder search reads it.
    static const QString kMediaFilter;
    // Pictures of the 43 x 43 action list.
    enum { ImageStop = 0, ImageAddFile = 1, ImageAddClone = 2, ImageEffects = 4, ImageChain = 5,
           ImagePause = 6, ImageRemove = 7, ImageConvert = 8, ImageChooser = 9, ImageResume = 10,
           ImageCount = 11 };

    using TListFactory =
        std::function<TVideoListFrm*(TPfDataAdapter& adapter, IUiDialogs& dialogs, QWidget* parent)>;

    // dialogs: null for the system's; list: null for the list over the
    // engine.
    explicit TMainApp(IUiDialogs* dialogs = nullptr, TListFactory list = nullptr);
    ~TMainApp() override;

    // "Desc|*.A;*.B;|..." as a Qt filter, each pattern in upper and lower case.
    static QString QtFileFilter(const QString& filter);

    TPfDataAdapter& Adapter() const { return *adapter_; }
    TVideoListFrm* VideoList() const { return FRMVideoList; }
    TFloatConvertForm* Chooser() const { return chooser_; }
    const TImageList& ActionImages() const { return imglstActions; }
    // Adds files to the list as the add actions do (the files of the open
    // dialog, a folder's media files, or files from outside the window).
    void AddMediaFiles(const QByteArrayList& files);
    // Where the web actions go; the help and feedback entries show only
    // with an address.
    void SetWebAddresses(const QString& help, const QString& contact);
    // The about box's text: the program, its version and the media
    // libraries it bound.
    static QString AboutText();

    bool FromRow = false;
    int ChooserLeft = 0;
    int ChooserTop = 0;
    QString DetailText;

public slots:
    void actAddFileExecute();
    void actAddDicExecute();
    void actRmvItemExecute();
    void actClearAllExecute();
    void actItemPropertyExecute();
    void actSelectAllExecute();
    void actUnSelectExecute();
    void actConvertExecute();
    void actCvtPauseExecute();
    void actCvtStopExecute();
    void actClipExecute();
    void actEffectExecute();
    void actPopupCvtWndExecute();
    void actExitExecute();
    void actHelpOnlineExecute();
    void actContactUsExecute();
    void actAboutUsExecute();
    void actShowParamsExecute(bool shown);
    void actPreviewExecute(bool on);
    // The status bar's word of a snapshot, with a link to its folder.
    void ShowSnapshot(const QString& path);
    // The data adapter's listeners.
    void ProfileChanged(TProfile* profile);
    void ItemChanged(TMediaInfo* item);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void buildActions();
    void buildMenus();
    void buildPanels();
    void buildStatusBar();
    // The window widens by the full parameter panel's column while it shows,
    // so that the list keeps every column.
    void fitParamsColumn();
    void wireList();
    void conversionChanged(bool converting);
    bool converting() const;
    void openWeb(const QString& address) const;
    // The list's effects mark for the current item, after the editor.
    void showEffectMark();
    // The preview frames: the player panel below the quick panel, the
    // effects editor (page 0 the clip, 1 the effects) and the media
    // information window.
    void CreatePlayPanel(QVBoxLayout* column);
    void RunEffectsEditor(int page, bool releasePlayer);
    void ShowItemDetail();
    void ReleasePlayPanel();

    std::unique_ptr<IUiDialogs> ownDialogs_;
    IUiDialogs* dialogs_ = nullptr;
    TListFactory listFactory_;
    std::unique_ptr<TPfDataAdapter> adapter_;
    bool shown_ = false;
    QString helpAddress_, contactAddress_;

    TImageList imglstActions;
    QMenu* pmMainFile = nullptr;
    QMenu* pmMainRmv = nullptr;
    TFloatConvertForm* chooser_ = nullptr;
    TItmDetailFM* itemDetail_ = nullptr;

    QAction* actAddFile = nullptr;
    QAction* actAddDic = nullptr;
    QAction* actRmvItem = nullptr;
    QAction* actClearAll = nullptr;
    QAction* actItemProperty = nullptr;
    QAction* actSelectAll = nullptr;
    QAction* actUnSelect = nullptr;
    QAction* actConvert = nullptr;
    QAction* actCvtPause = nullptr;
    QAction* actCvtStop = nullptr;
    QAction* actClip = nullptr;
    QAction* actEffect = nullptr;
    QAction* actChain = nullptr;
    QAction* actAddClone = nullptr;
    QAction* actSettings = nullptr;
    QAction* actOpenDic = nullptr;
    QAction* actOverView = nullptr;
    QAction* actPopupCvtWnd = nullptr;
    QAction* actExit = nullptr;
    QAction* actHelpOnline = nullptr;
    QAction* actContactUs = nullptr;
    QAction* actAboutUs = nullptr;
    QAction* actShowParams = nullptr;
    QAction* actPreview = nullptr;

    QFrame* panelContent = nullptr;
    QSplitter* spltrContent = nullptr;
    QFrame* panelLeft = nullptr;
    QFrame* panelPlay = nullptr;
    QFrame* panelParams = nullptr;
    QVBoxLayout* leftColumn_ = nullptr;
    QVBoxLayout* playColumn_ = nullptr;
    QLabel* lblSnapshot = nullptr;

    TToolBarFrm* FRMToolBar = nullptr;
    TVideoListFrm* FRMVideoList = nullptr;
    TCtrlPanelFrm* FRMCtrlPanel = nullptr;
    TQuickParamsFrm* FRMQuickParams = nullptr;
    TPlayControlFrm* FRMPlayControl = nullptr;
    TAllParamsFrm* FRMAllParams = nullptr;
};
