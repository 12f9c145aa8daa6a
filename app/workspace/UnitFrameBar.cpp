/*
 * Stacks title buttons and their frames in one scrolled column. The button's checked state is the
 * only record of whether a page is open, so clicks and calls from code both end in SetExpanded,
 * which makes the frame on first use and then sets arrow and visibility. Visibility of the page
 * itself is kept apart from that state.
 */
#include "UnitFrameBar.h"

#include <QToolButton>
#include <QVBoxLayout>

TFrameBar::TFrameBar(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("FrameBarContent"));
    layout_ = new QVBoxLayout(content_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(1);
    // This stretch must stay the last layout item, since AddItem inserts just before it.
    layout_->addStretch(1);
    setWidget(content_);
}

int TFrameBar::AddItem(const QString& caption, TCreateFrame create) {
    // The index is captured by the toggled handler below. It stays right because pages are only
    // appended; a pointer to the item would not survive the vector's growth.
    const int index = Count();
    TItem item;
    item.Title = new QToolButton(content_);
    item.Title->setObjectName(QStringLiteral("FrameBarTitle%1").arg(index));
    item.Title->setText(caption);
    item.Title->setCheckable(true);
    item.Title->setFixedHeight(TitleHeight);
    item.Title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    item.Title->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    item.Title->setArrowType(Qt::RightArrow);
    item.Create = std::move(create);
    // Before the stretch that keeps the pages at the top.
    layout_->insertWidget(layout_->count() - 1, item.Title);
    connect(item.Title, &QToolButton::toggled, this, [this, index](bool open) { SetExpanded(index, open); });
    items_.push_back(std::move(item));
    return index;
}

void TFrameBar::SetItemVisible(int index, bool visible) {
    TItem& item = items_.at(index);
    item.Visible = visible;
    item.Title->setVisible(visible);
    // Hiding a page leaves its button checked, so an open page shows its frame again when it
    // returns.
    if (item.Frame)
        item.Frame->setVisible(visible && item.Title->isChecked());
}

bool TFrameBar::ItemVisible(int index) const { return items_.at(index).Visible; }

void TFrameBar::SetExpanded(int index, bool expanded) {
    TItem& item = items_.at(index);
    // The frame is stored before the button changes, so the nested call through toggled finds it
    // and does not create a second one.
    if (expanded && !item.Frame && item.Create) {
        item.Frame = item.Create(content_);
        layout_->insertWidget(layout_->indexOf(item.Title) + 1, item.Frame);
    }
    // A click arrives with the button already in the new state and skips this. A call from code
    // checks the button and leaves the arrow and the frame to the nested call.
    if (item.Title->isChecked() != expanded) {
        item.Title->setChecked(expanded); // comes back here through toggled
        return;
    }
    item.Title->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    if (item.Frame)
        item.Frame->setVisible(expanded && item.Visible);
}

bool TFrameBar::Expanded(int index) const { return items_.at(index).Title->isChecked(); }

QWidget* TFrameBar::Frame(int index) const { return items_.at(index).Frame; }

QToolButton* TFrameBar::Title(int index) const { return items_.at(index).Title; }
