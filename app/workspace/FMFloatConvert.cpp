/*
 * Lets the user choose a conversion profile by hovering and clicking in a frameless tool window. A
 * show refills the categories from the adapter; moving onto a category loads its profiles as items
 * that carry plain pointers to the adapter's TProfile objects, and a click hands such a pointer to
 * SetCurrentProfile. Mouse, enter, leave and Escape events come in through eventFilter, which
 * passes them to small handlers, while two timers step the selection as long as the mouse rests on
 * a scroll button. The lists are painted by a delegate that calls back into the form, so item
 * texts act as keys and data.
 */
#include "FMFloatConvert.h"

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>

#include "CommaText.h"
#include "UnitNamedControls.h"
#include "UnitPfDataAdapter.h"

namespace {

const QColor CategoryText(119, 119, 119);
const QColor ProfileText(91, 91, 91);
const QColor SelectionFill(127, 193, 255);
constexpr int CategoryPictures = 9;
constexpr int CategoryPictureWidth = 16;

// Paints an item through the form's draw handler, at a fixed item height.
class TOwnerDrawDelegate : public QStyledItemDelegate {
public:
    using Draw = std::function<void(QPainter&, const QRect&, int, bool)>;
    // The callback captures the form, so a delegate must not outlive it. Both are children of
    // their list, which the form owns.
    TOwnerDrawDelegate(int height, Draw draw, QObject* parent)
        : QStyledItemDelegate(parent), height_(height), draw_(std::move(draw)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The draw handlers change the pen and do not put it back; save and restore keep that from
        // leaking into the next item.
        painter->save();
        // Has to come before draw_: the profile handler measures the description with the
        // painter's current font, so measuring and drawing must use the same one.
        painter->setFont(option.font);
        draw_(*painter, option.rect, index.row(), option.state.testFlag(QStyle::State_Selected));
        painter->restore();
    }
    // The height is what makes rows equal, so the pixel offsets in the draw handlers fit only the
    // heights given in buildControls, 34 and 44.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), height_);
    }

private:
    int height_;
    Draw draw_;
};

// VCL draws a text with the top of its cell at the point.
void DrawTextAt(QPainter& painter, int x, int y, const QRect& within, const QString& text) {
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. In a cell from 0 to
    // 338, a text starting at x = 30 gets 338 - 30 + 1 = 309 pixels.
    painter.drawText(QRect(x, y, within.right() - x + 1, within.bottom() - y + 1),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

} // namespace

// The picture path is appended to AppFolder directly, so AppFolder has to end with a separator.
// buildControls must run before wireEvents, which dereferences the controls.
TFloatConvertForm::TFloatConvertForm(TPfDataAdapter& adapter, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint),
      adapter_(adapter),
      slphmglstFCvt(adapter.AppFolder, QStringLiteral("Resource/category%1.png"), CategoryPictures),
      profilePicture_(adapter.AppFolder + QStringLiteral("Resource/mp4.jpg")) {
    setObjectName(QStringLiteral("FMFloatConvert"));
    buildControls();
    wireEvents();
}

void TFloatConvertForm::buildControls() {
    setFixedSize(492, 409);

    scrlbxCatelog = make<QFrame>(this, "scrlbxCatelog");
    scrlbxCatelog->setGeometry(0, 0, 153, 409);
    spnlCattitle = make<QLabel>(scrlbxCatelog, "spnlCattitle", tr("转换分类"));
    spnlCattitle->setGeometry(0, 0, 153, 26);
    spnlCattitle->setAlignment(Qt::AlignCenter);
    lstCatelog = make<QListWidget>(scrlbxCatelog, "lstCatelog");
    lstCatelog->setGeometry(0, 26, 153, 409 - 26);
    // A view does not take ownership of its delegate; the list given as parent deletes it.
    lstCatelog->setItemDelegate(new TOwnerDrawDelegate(
        34, [this](QPainter& p, const QRect& r, int row, bool s) { lstCatelogDrawItem(p, r, row, s); },
        lstCatelog));

    scrlbxProList = make<QFrame>(this, "scrlbxProList");
    scrlbxProList->setGeometry(153, 0, 492 - 153, 409);
    scrlbxProList->setFocusPolicy(Qt::StrongFocus);
    const int width = scrlbxProList->width();
    btnScrollUP = make<QToolButton>(scrlbxProList, "btnScrollUP");
    btnScrollUP->setText(tr("上一项"));
    btnScrollUP->setGeometry(0, 0, width, 24);
    lstProfiles = make<QListWidget>(scrlbxProList, "lstProfiles");
    // The two buttons take 24 pixels each, leaving 361. At 44 pixels a row eight profiles fit
    // (352) and a ninth does not, which is why ScrollButtonsFrom is 9. Change these sizes
    // together.
    lstProfiles->setGeometry(0, 24, width, 409 - 48);
    lstProfiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstProfiles->setItemDelegate(new TOwnerDrawDelegate(
        44, [this](QPainter& p, const QRect& r, int row, bool s) { lstProfilesDrawItem(p, r, row, s); },
        lstProfiles));
    btnScrollDown = make<QToolButton>(scrlbxProList, "btnScrollDown");
    btnScrollDown->setText(tr("下一项"));
    btnScrollDown->setGeometry(0, 409 - 24, width, 24);
    // Nothing is listed yet; ShowCategory enables the buttons once a category is long enough.
    btnScrollUP->setEnabled(false);
    btnScrollDown->setEnabled(false);

    tmrScrollUP = make<QTimer>(this, "tmrScrollUP");
    tmrSrollDown = make<QTimer>(this, "tmrSrollDown");
    // One step every 100 ms, so about ten profiles a second while the mouse stays on a button.
    for (QTimer* timer : {tmrScrollUP, tmrSrollDown})
        timer->setInterval(100);
}

void TFloatConvertForm::wireEvents() {
    for (QListWidget* list : {lstCatelog, lstProfiles}) {
        // Without tracking, move events come only while a button is held, and hovering would do
        // nothing. Item views receive the mouse on their viewport, so the filter goes there and
        // not on the list itself.
        list->viewport()->setMouseTracking(true);
        list->viewport()->installEventFilter(this);
    }
    btnScrollUP->installEventFilter(this);
    btnScrollDown->installEventFilter(this);
    // itemClicked only: a click beside the items selects nothing and must
    // not choose a profile.
    connect(lstProfiles, &QListWidget::itemClicked, this, [this] { lstProfilesClick(); });
    connect(tmrScrollUP, &QTimer::timeout, this, &TFloatConvertForm::tmrScrolUPTimer);
    connect(tmrSrollDown, &QTimer::timeout, this, &TFloatConvertForm::tmrSrollDownTimer);
}

void TFloatConvertForm::showEvent(QShowEvent* event) {
    FormShow();
    // While it shows, every press and key of the program passes here: a
    // press outside it or Escape closes it, as a pop-up closes.
    qApp->installEventFilter(this);
    QWidget::showEvent(event);
}

void TFloatConvertForm::hideEvent(QHideEvent* event) {
    // Pairs with the installation in showEvent; a hidden chooser must not go on swallowing Escape
    // for the whole program.
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool TFloatConvertForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // While the form shows, the viewports and buttons are filtered twice, by the application
    // filter and by their own. The handlers must therefore bear being called twice for one event.
    if (type == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // Both tests are needed: a press on one of the form's own widgets keeps it open, and so
        // does one delivered to another window but lying within the form's frame.
        if (widget->window() != this && !frameGeometry().contains(
                                             static_cast<QMouseEvent*>(event)->globalPosition().toPoint())) {
            hide();
            // The press goes on to the widget it was meant for, so one click both closes the
            // chooser and works there.
            return false;
        }
    } else if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        hide();
        // Escape is consumed here, so the focused widget does not act on it as well.
        return true;
    }
    if (watched == lstCatelog->viewport() || watched == lstProfiles->viewport()) {
        if (type == QEvent::MouseMove || type == QEvent::MouseButtonPress) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            if (watched == lstProfiles->viewport()) {
                if (type == QEvent::MouseMove)
                    lstProfilesMouseMove(pos);
            } else if (type == QEvent::MouseMove) {
                lstCatelogMouseMove(pos);
            } else {
                lstCatelogMouseDown(pos);
            }
        }
    } else if (type == QEvent::Enter || type == QEvent::Leave) {
        // Enter and Leave matter only for the scroll buttons; for other watched objects nothing
        // happens here.
        const bool enter = type == QEvent::Enter;
        if (watched == btnScrollUP)
            enter ? btnScrollUPMouseEnter() : btnScrollUPMouseLeave();
        else if (watched == btnScrollDown)
            enter ? btnScrollDownMouseEnter() : btnScrollDownMouseLeave();
    }
    return QWidget::eventFilter(watched, event);
}

void TFloatConvertForm::FormShow() {
    // Refilled at each show, so the list follows the adapter's present entries and does not grow
    // by repeated shows.
    lstCatelog->clear();
    lstCatelog->addItems(adapter_.GetCatalogEntries());
}

void TFloatConvertForm::lstCatelogMouseDown(QPoint pos) { hoverCategory(pos); }

void TFloatConvertForm::lstCatelogMouseMove(QPoint pos) { hoverCategory(pos); }

void TFloatConvertForm::hoverCategory(QPoint pos) {
    QListWidgetItem* item = lstCatelog->itemAt(pos);
    // Moves within one category arrive constantly. Comparing with the last text avoids rebuilding
    // the profile list, and losing its selection, on each of them. Blank space below the entries
    // gives no item and keeps the present profiles.
    if (!item || item->text() == lastCategoryText_)
        return;
    item->setSelected(true);
    lstCatelog->setCurrentItem(item);
    lastCategoryText_ = item->text();
    // Field 0 of an entry is the key for GetProfiles; lstCatelogDrawItem takes the picture number
    // from field 1 and the caption from field 2. value() gives an empty string when a field is
    // absent.
    const QStringList fields = CommaText::split(item->text());
    ShowCategory(fields.value(0));
}

void TFloatConvertForm::ShowCategory(const QString& name) {
    // Holds back repainting until the list is complete, so that a large category does not flicker.
    lstProfiles->setUpdatesEnabled(false);
    lstProfiles->clear();
    int count = 0;
    // An unknown category gives null: the list stays empty, count stays 0 and the scroll buttons
    // go off.
    if (const TProfileList* profiles = adapter_.GetProfiles(name)) {
        for (const auto& profile : *profiles) {
            auto* item = new QListWidgetItem(QStringLiteral("Profile%1").arg(count++));
            // The item borrows the profile. The pointer is good only as long as the adapter keeps
            // that profile, so the items must be rebuilt if the adapter's list is replaced.
            item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(profile.get())));
            // The drawn description may end in ".."; the whole of it shows here.
            item->setToolTip(profile->FullName + u'\n' + profile->Desc);
            lstProfiles->addItem(item);
        }
    }
    lstProfiles->setUpdatesEnabled(true);
    const bool scroll = count >= ScrollButtonsFrom;
    btnScrollUP->setEnabled(scroll);
    btnScrollDown->setEnabled(scroll);
    // A timer may still be running from the longer category before; its button is now disabled, so
    // it is stopped here.
    if (!scroll) {
        tmrScrollUP->stop();
        tmrSrollDown->stop();
    }
}

int TFloatConvertForm::CategoryIcon(const QString& iconText) const {
    bool ok = false;
    const int index = iconText.trimmed().toInt(&ok);
    // Empty or non-numeric text fails the conversion and gives -1. With nine pictures loaded, "8"
    // is the last number accepted and "9" gives -1.
    return ok && index >= 0 && index < slphmglstFCvt.Count() ? index : -1;
}

void TFloatConvertForm::lstCatelogDrawItem(QPainter& painter, const QRect& rect, int row,
                                           bool selected) {
    const QListWidgetItem* item = lstCatelog->item(row);
    if (!item)
        return;
    const QStringList fields = CommaText::split(item->text());
    painter.setPen(CategoryText);
    if (selected) {
        // The fill starts 24 pixels in, past the picture at 4 to 19, so the picture keeps its
        // background. The caption begins at 30, inside the fill.
        painter.fillRect(QRect(QPoint(rect.left() + 24, rect.top()), rect.bottomRight()), SelectionFill);
        painter.setPen(Qt::black);
    }
    const int icon = CategoryIcon(fields.value(1));
    if (icon >= 0)
        painter.drawPixmap(rect.left() + 4, rect.top() + 5, slphmglstFCvt.pixmap(icon));
    DrawTextAt(painter, rect.left() + CategoryPictureWidth + 14, rect.top() + 7, rect, fields.value(2));
}

TProfile* TFloatConvertForm::ProfileAt(int row) const {
    // item() returns null for a row outside the list, -1 included, so callers need only test the
    // result.
    const QListWidgetItem* item = lstProfiles->item(row);
    return item ? static_cast<TProfile*>(item->data(Qt::UserRole).value<void*>()) : nullptr;
}

QString TFloatConvertForm::FitDescription(const QString& desc, const QFontMetrics& metrics, int room) {
    const QString dots = QStringLiteral("..");
    // At an even 10 pixels a character, a text of 60 is 600 wide and becomes 48 characters plus
    // "..", 500 wide. With room for 280, the loop below shortens it to 26 characters plus "..".
    const bool cut = metrics.horizontalAdvance(desc) >= 451;
    QString text = cut ? desc.left(48) + dots : desc;
    if (metrics.horizontalAdvance(text) <= room)
        return text;
    // The list is narrower than the rule's 451 pixels: what still does not
    // fit ends in ".." at the item's edge instead of being cut mid-letter.
    text = cut ? desc.left(48) : desc;
    // Ends at an empty text at the latest, so a room too small for even one letter gives "..".
    while (!text.isEmpty() && metrics.horizontalAdvance(text + dots) > room)
        text.chop(1);
    return text + dots;
}

void TFloatConvertForm::lstProfilesDrawItem(QPainter& painter, const QRect& rect, int row,
                                            bool selected) {
    const TProfile* profile = ProfileAt(row);
    if (!profile)
        return;
    painter.setPen(ProfileText);
    if (selected) {
        painter.fillRect(QRect(QPoint(rect.left() + 40, rect.top()), rect.bottomRight()), SelectionFill);
        painter.setPen(Qt::black);
    }
    painter.drawPixmap(rect.left() + 4, rect.top() + 4, profilePicture_);
    const int x = rect.left() + profilePicture_.width() + 10;
    DrawTextAt(painter, x, rect.top() + 6, rect, profile->FullName);
    const QString desc = FitDescription(profile->Desc, QFontMetrics(painter.font()), rect.right() - x);
    DrawTextAt(painter, x, rect.top() + 25, rect, desc);
}

void TFloatConvertForm::lstProfilesMouseMove(QPoint pos) {
    // Setting the current item also selects it, and lstProfilesClick reads that selection.
    if (QListWidgetItem* item = lstProfiles->itemAt(pos); item && item->text() != lastProfileText_) {
        lastProfileText_ = item->text();
        lstProfiles->setCurrentItem(item);
    }
    scrlbxProList->setFocus();
}

void TFloatConvertForm::lstProfilesClick() {
    const QList<QListWidgetItem*> selected = lstProfiles->selectedItems();
    TProfile* profile = selected.isEmpty() ? nullptr : ProfileAt(lstProfiles->row(selected.first()));
    if (!profile)
        return;
    // The adapter is told first; the chooser then closes with the choice already made.
    adapter_.SetCurrentProfile(profile);
    hide();
}

void TFloatConvertForm::btnScrollUPMouseEnter() {
    // An event filter also sees Enter for a disabled button, so the state has to be tested here.
    if (btnScrollUP->isEnabled())
        tmrScrollUP->start();
}

void TFloatConvertForm::btnScrollUPMouseLeave() { tmrScrollUP->stop(); }

void TFloatConvertForm::btnScrollDownMouseEnter() {
    if (btnScrollDown->isEnabled())
        tmrSrollDown->start();
}

void TFloatConvertForm::btnScrollDownMouseLeave() { tmrSrollDown->stop(); }

void TFloatConvertForm::tmrScrolUPTimer() { stepProfile(-1); }

void TFloatConvertForm::tmrSrollDownTimer() { stepProfile(+1); }

void TFloatConvertForm::stepProfile(int step) {
    const int count = lstProfiles->count();
    if (count == 0)
        return;
    // currentRow() is -1 without a selection: down gives 0, up gives -2 and is refused below.
    // Stepping stops at both ends and does not wrap.
    const int next = lstProfiles->currentRow() + step; // none selected: down goes to the first
    if (next < 0 || next >= count)
        return;
    lstProfiles->setCurrentRow(next);
    lstProfiles->scrollToItem(lstProfiles->item(next));
}

QPoint TFloatConvertForm::FitOnScreen(QPoint wanted, QSize size, const QRect& available) {
    // The outer max wins, so a window larger than the area sticks out right or below, not left or
    // above. With an area of 0 to 1919, a width of 492 and a wanted x of 1800, x becomes 1920 -
    // 492 = 1428.
    const int x = std::max(available.left(), std::min(wanted.x(), available.right() + 1 - size.width()));
    const int y = std::max(available.top(), std::min(wanted.y(), available.bottom() + 1 - size.height()));
    return QPoint(x, y);
}
