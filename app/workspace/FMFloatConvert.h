// The profile chooser: the catalog's categories on the left, the profiles of
// the category under the mouse on the right. A click on a profile makes it
// the current profile and hides the chooser, as do Escape and a press
// outside it.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include "UnitImageList.h"

class QFontMetrics;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPainter;
class QTimer;
class QToolButton;
class TPfDataAdapter;
class TProfile;

class TFloatConvertForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int ScrollButtonsFrom = 9; // profiles in a category

    TFloatConvertForm(TPfDataAdapter& adapter, QWidget* parent = nullptr);

    void ShowCategory(const QString& name);
    // The delegates paint the list items through these.
    void lstCatelogDrawItem(QPainter& painter, const QRect& rect, int row, bool selected);
    void lstProfilesDrawItem(QPainter& painter, const QRect& rect, int row, bool selected);

    // A description of 451 pixels or wider: its first 48 characters and "..";
    // shortened further, still with "..", when that is wider than room.
    static QString FitDescription(const QString& desc, const QFontMetrics& metrics, int room);
    // Where a window of size goes when wanted at position: moved inside the
    // available screen area, its top-left corner kept visible first.
    static QPoint FitOnScreen(QPoint wanted, QSize size, const QRect& available);
    // The category's picture index from its entry text; -1 when it is not a
    // number of the picture list.
    int CategoryIcon(const QString& iconText) const;

    TProfile* ProfileAt(int row) const;

public slots:
    void FormShow();
    void lstCatelogMouseDown(QPoint pos);
    void lstCatelogMouseMove(QPoint pos);
    void lstProfilesMouseMove(QPoint pos);
    // The selected profile becomes the current one; without one, nothing.
    void lstProfilesClick();
    void btnScrollUPMouseEnter();
    void btnScrollUPMouseLeave();
    void btnScrollDownMouseEnter();
    void btnScrollDownMouseLeave();
    void tmrScrolUPTimer();
    void tmrSrollDownTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void wireEvents();
    void hoverCategory(QPoint pos);
    void stepProfile(int step);

    // The last category and profile item texts under the mouse. Kept per
    // chooser: shared ones would leave a second chooser's profile list empty
    // for the category the first one showed last.
    QString lastCategoryText_;
    QString lastProfileText_;

    TPfDataAdapter& adapter_;
    TImageList slphmglstFCvt;
    QPixmap profilePicture_; // Resource/mp4.jpg, read once

    QFrame* scrlbxCatelog = nullptr;
    QLabel* spnlCattitle = nullptr;
    QListWidget* lstCatelog = nullptr;
    QFrame* scrlbxProList = nullptr;
    QToolButton* btnScrollUP = nullptr;
    QListWidget* lstProfiles = nullptr;
    QToolButton* btnScrollDown = nullptr;
    QTimer* tmrScrollUP = nullptr;
    QTimer* tmrSrollDown = nullptr;
};
