// The effects editor: the clip range, the crop frame and the watermark of
// the current item, edited on a player of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QDialog>
#include <QFont>

#include "CropFrameModel.h"
#include "IPlayer.h"
#include "PlayerControls.h"

class IUiDialogs;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TCropFrame;
class TMediaInfo;
class TPfDataAdapter;
class TVideoSurface;

class TEffectForm : public QDialog, public TPlayerWidgets {
    Q_OBJECT
public:
    TEffectForm(TPfDataAdapter& adapter, std::unique_ptr<IPlayer> player, IUiDialogs& dialogs,
                QWidget* parent = nullptr);
    ~TEffectForm() override;

    struct TChosenFont {
        QFont Font;
        QColor Colour;
    };

    TMediaInfo* Item = nullptr;
    int StartPage = 0;
    int64_t FileDuration() const;
    int64_t TrackTime() const;
    int64_t BeginTime = 0;
    int64_t EndTime = 0;
    std::optional<TChosenFont> ChosenFont;
    bool FramePressed = false;
    CropFrameModel Crop{345, 260};
    IPlayer* Player() const { return controls_->Player(); }
    // Where failures the user must see go (a warning box); they are logged
    // with "***" in any case.
    std::function<void(const QString&)> ShowError;

    QLabel* lblOVdo;
    QLabel* lblEVdo;
    TVideoSurface* spnlOriginalVdo;
    QWidget* spnlhideTop;
    QWidget* spnlhideLeft;
    QWidget* spnlhideRight;
    QWidget* spnlhideBtm;
    QToolButton* sbtbtnCanPlay;
    QLabel* spnlOpparea;
    TCropFrame* pbPreview;
    QWidget* Shape1;
    QLabel* lblWMInfo;
    QToolButton* btnSetBegin;
    QToolButton* btnSetEnd;
    QToolButton* btnClearall;
    QToolButton* btnAllEffect;
    QTabWidget* lTSPageEffect;
    QLineEdit* sTimePickerStart;
    QLineEdit* sTimePickerEnd;
    QPushButton* sbtbtnDuraOK;
    QPushButton* sbtbtnDuraCancel;
    QLineEdit* editTop;
    QLineEdit* editLeft;
    QLineEdit* editRight;
    QLineEdit* editBtm;
    QPushButton* sbtbtnMarOK;
    QPushButton* sbtbtnMarCancel;
    QCheckBox* chkAlowWM;
    QLineEdit* editWMContent;
    QToolButton* btnWMFont;
    QSpinBox* editWRTop;
    QSpinBox* editWRLeft;
    QPushButton* sbtbtnWMOK;
    QPushButton* sbtbtnWMCancel;

    void LoadEffects();
    void EnablePlayerControls(bool on);
    bool ApplyClip();
    void ResetClip();
    bool ApplyCrop();
    void ResetCrop();
    bool ApplyWaterMark();
    void ResetWaterMark();
    bool FrameHitTest(QPoint p);

public slots:
    void FormShow();
    void btnSetBeginClick();
    void btnSetEndClick();
    void sbtbtnDuraOKClick();
    void sbtbtnDuraCancelClick();
    void pbPreviewMouseDown(Qt::MouseButton button, QPoint p);
    void pbPreviewMouseMove(Qt::MouseButtons buttons, QPoint p);
    void pbPreviewMouseUp(Qt::MouseButton button, QPoint p);
    void editTopChange();
    void sbtbtnMarOKClick();
    void sbtbtnMarCancelClick();
    void chkAlowWMClick(bool checked);
    void editWMContentChange(const QString& text);
    void editWRTopChange(const QString& text);
    void editWRLeftChange(const QString& text);
    void btnWMFontClick();
    void sbtbtnWMOKClick();
    void sbtbtnWMCancelClick();
    void btnClearallClick();
    void btnAllEffectClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    // Each page's tab carries a tick while its effect is applied to the item.
    void showApplied();
    void createControls();
    void createPages();
    void wireEvents();
    // The editor's reactions to its player, in the controls shared with the
    // player panel.
    void setUpPlayerControls();
    void masksFollowFrame();
    void showMargins(const CropMargins& margins, int digits);
    bool cropAcceptable(CropMargins* margins = nullptr) const;
    void placeSample();
    void setSampleFont(const QFont& font, const QColor& colour);

    TPfDataAdapter& adapter_;
    IUiDialogs& dialogs_;
    std::unique_ptr<TPlayerControls> controls_;
    bool shown_ = false;
};

// The crop frame's paint box: paints the frame and its handles and hands
// the mouse to the editor.
class TCropFrame : public QWidget {
    Q_OBJECT
public:
    explicit TCropFrame(QWidget* parent);

signals:
    void MouseDown(Qt::MouseButton button, QPoint p);
    void MouseMove(Qt::MouseButtons buttons, QPoint p);
    void MouseUp(Qt::MouseButton button, QPoint p);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
