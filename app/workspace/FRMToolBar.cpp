/*
 * Lays out a row of tool buttons from left to right and puts two hint lines in the space that
 * remains. The buttons have no handlers here: each takes over an action of the window, found by
 * object name, and some also get a menu found the same way. x_ is the running left edge that
 * addButton and addDivider move along, so the order of the calls in the constructor is the order
 * on the bar.
 */
#include "FRMToolBar.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "UnitNamedControls.h"

namespace {
constexpr int ButtonWidth = 50;
constexpr int ButtonHeight = 49;
constexpr int MenuArrowWidth = 14;
constexpr int ImageSize = 43;
} // namespace

TToolBarFrm::TToolBarFrm(QWidget& window, QWidget* parent) : QFrame(parent), window_(window) {
    setObjectName(QStringLiteral("FRMToolBar"));
    setFixedHeight(60);
    // x_ starts at 6 and the divider moves it to 14. With its menu found, tbtnAddFile is 50 + 14 =
    // 64 wide, so the next button starts at 14 + 64 + 2 = 80.
    addDivider();
    tbtnAddFile = addButton("tbtnAddFile", "actAddFile", "pmMainFile");
    tbtnRmvFile = addButton("tbtnRmvFile", "actRmvItem", "pmMainRmv");
    addDivider();
    tbtnClip = addButton("tbtnClip", "actClip");
    tbtnChain = addButton("tbtnChain", "actChain");
    tbtnEffects = addButton("tbtnEffects", "actEffect");
    tbtnAddClone = addButton("tbtnAddClone", "actAddClone");
    addDivider();
    tbtnConvert = addButton("tbtnConvert", "actConvert");
    tbtnPause = addButton("tbtnPause", "actCvtPause");
    tbtnStop = addButton("tbtnStop", "actCvtStop");

    // The hints take the rest of the bar; the buttons of hidden actions
    // leave no gap in a row that fits the window anyway.
    QFont bold = font();
    bold.setBold(true);
    lblThanks = make<QLabel>(this, "lblThanks", tr("非常感谢您使用Morvane系列视频转换软件!"));
    lblHint = make<QLabel>(this, "lblHint", tr("小提示：按住[Ctrl]或[Shift]可同时选中多个文件进行批量设置和转换"));
    for (QLabel* label : {lblThanks, lblHint}) {
        label->setFont(bold);
        label->setWordWrap(false);
    }
    const int left = x_ + 12;
    // Both labels end at x = 976 wherever the buttons stop.
    lblThanks->setGeometry(left, 10, 980 - left - 4, 18);
    lblHint->setGeometry(left, 32, 980 - left - 4, 18);
}

QToolButton* TToolBarFrm::addButton(const char* name, const char* action, const char* menu) {
    auto* button = make<QToolButton>(this, name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(ImageSize, ImageSize));
    // The lookup happens once, so the window must have created and named its actions before this
    // bar is built. A button whose action is not found stays visible but runs nothing.
    if (QAction* act = window_.findChild<QAction*>(QString::fromLatin1(action)))
        button->setDefaultAction(act);
    int width = ButtonWidth;
    if (menu) {
        // The arrow's extra width is added only when the menu exists; otherwise this is a plain
        // button.
        if (QMenu* popup = window_.findChild<QMenu*>(QString::fromLatin1(menu))) {
            button->setMenu(popup);
            button->setPopupMode(QToolButton::MenuButtonPopup);
            width += MenuArrowWidth;
        }
    }
    button->setGeometry(x_, 5, width, ButtonHeight);
    // A hidden action hides its button; the row closes up behind it.
    const bool visible = !button->defaultAction() || button->defaultAction()->isVisible();
    button->setVisible(visible);
    // Positions are settled here once; an action shown or hidden later does not move the other
    // buttons.
    if (visible)
        x_ += width + 2;
    return button;
}

void TToolBarFrm::addDivider() {
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(x_ + 2, 8, 2, 44);
    // Two pixels before the line, two for the line and four after it.
    x_ += 8;
}
