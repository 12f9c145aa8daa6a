// One row of the conversion list: the source (thumbnail, name, extension,
// duration), the chosen profile, the size estimate and the conversion state.
// The row owns its item and the inspector opened on its source, and turns
// the item into the two option records of one encoder task.
#pragma once

#include <memory>

#include <QFrame>
#include <QImage>
#include <QPoint>

#include "EntyMediaInfo.h"
#include "IInspector.h"
#include "UnitOptionBuilder.h"
#include "encoder/FFEncodeOptions.h"

class QLabel;
class QProgressBar;
class QToolButton;
class TPfDataAdapter;
class TVideoListFrm;

class TVidoeItemFrm : public QFrame {
    Q_OBJECT
public:
    TVidoeItemFrm(TVideoListFrm& list, TPfDataAdapter& adapter, QWidget* parent = nullptr);
    ~TVidoeItemFrm() override;

    // Takes the inspector opened on the source.
    void AttachSource(std::unique_ptr<IInspector> inspector);
    void ApplyProfile(TProfile* profile);
    // 0 finished, 1 converting (Percent), 2 paused, 3 resumed, 4 stopped,
    // 5 stopping, 6 waiting for a free encoder; any other code shows an
    // error text and changes nothing.
    void SetState(int code, int percent);
    void UpdateSizeEstimate();
    ffe::TInputOptions BuildInputOptions() const;
    // False, with the reason, when the item's values cannot make a task.
    bool BuildOutputOptions(ffe::TOutputOptions& options, QString& error) const;
    void SetHighlight(bool selected);
    // After SetState(0): the task finished with a warning (a damaged
    // source converted as far as it could be read), told on the state.
    void ShowWarning(const QString& warning);

    TMediaInfo& Info() { return *info_; }
    const TMediaInfo& Info() const { return *info_; }
    IInspector* Inspector() const { return inspector_.get(); }
    const QImage& Thumbnail() const { return thumbnail_; }
    // The effects button's look: true for "has effects".
    void ShowEffectMark(bool hasEffects);

public slots:
    void spnlVideoItemMouseEnter();
    void spnlVideoItemMouseLeave();
    void spnlVideoItemMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void btnDelClick();
    void btnUpClick();
    void btnDownClick();
    void imgProfileClick();
    void imgSlitClick();
    void btnPopupEffectClick();

signals:
    // Where the profile chooser goes: the right edge of the profile icon,
    // 18 pixels above its top, in screen pixels.
    void profileChooserRequested(QPoint position);
    void itemPropertyRequested(const QString& infoText);
    void effectEditorRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowGauge(bool shown);
    void buildControls();
    void wireEvents();
    void drawThumbnail();

    TVideoListFrm& list_;
    TPfDataAdapter& adapter_;
    std::unique_ptr<TMediaInfo> info_;
    std::unique_ptr<IInspector> inspector_;
    TSourceFacts source_; // read off the inspector when it was attached
    QImage thumbnail_;
    bool paused_ = false;  // between a pause and its resume
    bool waiting_ = false; // its task waits for a free encoder

    QFrame* spnlVideoItem = nullptr;
    QToolButton* btnPopupEffect = nullptr;
    QFrame* spnlImgBorder = nullptr;
    QLabel* imgSlit = nullptr;
    QLabel* lblSourceName = nullptr;
    QLabel* lblExt = nullptr;
    QProgressBar* sprgrsbrCvt = nullptr;
    QLabel* lblLength = nullptr;
    QLabel* imgProfile = nullptr;
    QLabel* lblProfileName = nullptr;
    QLabel* lblSize_C = nullptr;
    QLabel* lblStatu = nullptr;
    QToolButton* btnUp = nullptr;
    QToolButton* btnDown = nullptr;
    QToolButton* btnDel = nullptr;
};
