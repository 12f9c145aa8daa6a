// What every GUI test asks of each window at each step, as a user would see
// it: every visible button shows an icon or a text, no text is cut by its
// widget, every open drop-down draws its highlighted entry readably (WCAG
// contrast of at least 3:1 between the colours drawn), and in the English interface no text is left in
// Chinese. Faults are lines naming the widget by its object path.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace widgetcheck {

// WCAG 2 relative luminance of an sRGB colour.
inline double Luminance(const QColor& c) {
    // Turns one gamma-encoded component between 0 and 1 into linear light: 0.5 lies above the
    // threshold and gives ((0.5 + 0.055) / 1.055)^2.4, about 0.21.
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black yields 0 and white 1.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The lighter colour goes on top whichever argument it is, so a and b may be swapped. Equal
// colours give 1, black and white 1.05 / 0.05 = 21.
inline double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline bool HasChinese(const QString& text) {
    // Built once, on the first call; a single Han character anywhere in the text is enough for a
    // match.
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return text.contains(han);
}

// "FMMain/panelLeft/lblStatu": the named ancestors of w down to w.
inline QString PathOf(const QWidget* w) {
    QStringList parts;
    for (const QObject* o = w; o; o = o->parent())
        if (!o->objectName().isEmpty() && !o->objectName().startsWith(QLatin1String("qt_")))
            parts.prepend(o->objectName());
    // When w has no name, or one starting with qt_, the loop left it out and its class name ends
    // the path instead: an unnamed label in panelLeft becomes "FMMain/panelLeft/QLabel".
    if (parts.isEmpty() || parts.last() != w->objectName())
        parts << QString::fromLatin1(w->metaObject()->className());
    return parts.join(u'/');
}

// A button's or label's text as drawn: without the mnemonic marks.
inline QString Drawn(QString text) {
    // A doubled && stands for a real ampersand, so it is parked as \x01 while the single marks are
    // removed: "Cu&t && Paste" becomes "Cut & Paste".
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// Walks one window and collects a line for each fault. The english flag switches the language
// check alone; cut texts, empty buttons and poor contrast are looked for in either language.
class TChecker {
public:
    explicit TChecker(bool english) : english_(english) {}

    QStringList Faults(QWidget* top) {
        // Emptied first, so a second call on the same checker does not repeat the faults of the
        // previous window.
        faults_.clear();
        Window(top);
        return faults_;
    }

private:
    void Fault(const QWidget* w, const QString& what) { faults_ << PathOf(w) + QStringLiteral(": ") + what; }

    // The texts a user reads off w, for the language check.
    void Text(const QWidget* w, const QString& text, const char* what) {
        if (english_ && HasChinese(text))
            Fault(w, QStringLiteral("%1 \"%2\" is not English").arg(QLatin1String(what), text));
    }

    void Window(QWidget* top) {
        Text(top, top->windowTitle(), "title");
        // Menus are read through the bar's actions, because a QMenu is a window of its own and the
        // loop over the child widgets leaves windows out.
        if (auto* bar = top->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
            for (QAction* a : bar->actions())
                Menu(bar, a);
        Widget(top);
        // isVisibleTo(top) leaves out what is hidden inside the window, such as the other pages of
        // a tab. The list is complete before the first check, so popups that Combo opens do not
        // change the walk.
        for (QWidget* w : top->findChildren<QWidget*>())
            if (w->isVisibleTo(top) && w->isWindow() == false)
                Widget(w);
    }

    // Calls itself for submenus, so entries at any depth are read. A hidden entry is skipped
    // together with everything below it.
    void Menu(const QWidget* bar, const QAction* a) {
        if (!a->isVisible() || a->isSeparator())
            return;
        Text(bar, a->text(), "menu entry");
        // An action without a tooltip of its own returns one made from its text. When it equals
        // the drawn text it is blanked, so that one Chinese entry is not reported twice.
        Text(bar, a->toolTip() == Drawn(a->text()) ? QString() : a->toolTip(), "menu hint");
        if (const QMenu* menu = a->menu())
            for (const QAction* sub : menu->actions())
                Menu(bar, sub);
    }

    // The tooltip is read for every kind of widget; after that the first matching class decides.
    // Labels, buttons and drop-downs are also measured, while the other kinds get the language
    // check alone.
    void Widget(QWidget* w) {
        Text(w, w->toolTip(), "tooltip");
        if (auto* label = qobject_cast<QLabel*>(w))
            Label(label);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            Button(button);
        else if (auto* box = qobject_cast<QComboBox*>(w))
            Combo(box);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            Text(w, edit->text(), "text");
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(w))
            Text(w, memo->toPlainText(), "text");
        else if (auto* list = qobject_cast<QListWidget*>(w))
            for (int i = 0; i < list->count(); ++i)
                Text(w, list->item(i)->text(), "list entry");
        else if (auto* header = qobject_cast<QHeaderView*>(w); header && header->model())
            for (int i = 0; i < header->count(); ++i)
                Text(w, header->model()->headerData(i, header->orientation()).toString(), "column");
        else if (auto* tabs = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                Text(w, tabs->tabText(i), "tab");
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            Text(w, group->title(), "title");
    }

    void Label(const QLabel* label) {
        const QString text = label->text();
        // A label that shows a picture, or nothing, has no text to measure.
        if (text.isEmpty() || (label->pixmap().isNull() == false))
            return;
        QString plain = text;
        // Markup is turned into the text it displays, or the tags would count towards the width. A
        // label set to PlainText draws its tags literally and is measured with them.
        if (Qt::mightBeRichText(text) && label->textFormat() != Qt::PlainText) {
            QTextDocument doc;
            doc.setHtml(text);
            plain = doc.toPlainText();
        }
        Text(label, plain, "label");
        // The label's margin lies inside its contents rectangle and is taken off on both sides:
        // 100 pixels with a margin of 4 leave 92 for the text.
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
        const QFontMetrics fm = label->fontMetrics();
        if (label->wordWrap()) {
            // The height of 10000 is practically no limit, so the result is the height the wrapped
            // text needs. The width can still exceed the room when a single word is too long to
            // break.
            const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, plain);
            if (need.height() > room.height() + 1 || need.width() > room.width() + 1)
                Fault(label, QStringLiteral("text \"%1\" cut (%2x%3 in %4x%5)")
                                 .arg(plain).arg(need.width()).arg(need.height()).arg(room.width())
                                 .arg(room.height()));
            return;
        }
        for (const QString& line : plain.split(u'\n')) {
            // Without wrapping each line must fit by itself; mnemonic marks take no room and are
            // stripped before measuring.
            const int need = fm.horizontalAdvance(Drawn(line));
            if (need > room.width())
                Fault(label, QStringLiteral("text \"%1\" cut (%2 pixels in %3)").arg(line).arg(need).arg(room.width()));
        }
        const int lines = int(plain.count(u'\n')) + 1;
        // Two pixels of slack: two lines of 17 pixels need 34, which passes in a room of 32 and is
        // a fault in 31.
        if (lines * fm.height() > room.height() + 2)
            Fault(label, QStringLiteral("text \"%1\" cut in height (%2 lines in %3 pixels)")
                             .arg(plain).arg(lines).arg(room.height()));
    }

    void Button(const QAbstractButton* button) {
        QString text = Drawn(button->text());
        QIcon icon = button->icon();
        const auto* tool = qobject_cast<const QToolButton*>(button);
        // A tool button may leave its icon or text to its default action, so whatever the button
        // itself lacks is taken from there before it is judged empty.
        if (tool && tool->defaultAction()) {
            if (icon.isNull())
                icon = tool->defaultAction()->icon();
            if (text.isEmpty())
                text = Drawn(tool->defaultAction()->iconText());
        }
        // With this style the text is not drawn, so it is neither measured nor checked for its
        // language.
        if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !icon.isNull())
            text.clear();
        // Check boxes and radio buttons draw their indicator, so they may stand without icon and
        // text.
        const bool indicator = qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button);
        if (icon.isNull() && text.isEmpty() && !indicator) {
            Fault(button, QStringLiteral("button shows neither an icon nor a text"));
            return;
        }
        // An icon can be non-null and still have no picture behind it; it counts as blank when it
        // lists no sizes and also yields no pixmap at the button's size.
        if (!icon.isNull() && icon.availableSizes().isEmpty() && icon.pixmap(button->iconSize()).isNull())
            Fault(button, QStringLiteral("button's icon draws nothing"));
        Text(button, text, "button");
        // Under an icon the text does not share its line with the icon, so the sum below would not
        // fit that style.
        if (text.isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon))
            return;
        // Adds up what stands side by side: a text of 40 pixels with a 16 pixel icon needs 40 + 16
        // + 4 = 60.
        int need = button->fontMetrics().horizontalAdvance(text);
        if (!icon.isNull() && !(tool && tool->toolButtonStyle() == Qt::ToolButtonTextOnly))
            need += button->iconSize().width() + 4;
        if (indicator)
            need += button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button) + 4;
        if (need > button->contentsRect().width())
            Fault(button, QStringLiteral("text \"%1\" cut (%2 pixels in %3)").arg(text).arg(need).arg(button->width()));
    }

    void Combo(QComboBox* box) {
        for (int i = 0; i < box->count(); ++i)
            Text(box, box->itemText(i), "entry");
        // The style option is filled in by hand to ask the style for the edit field, which is the
        // part left for the text beside the arrow.
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        option.currentText = box->currentText();
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        const int need = box->fontMetrics().horizontalAdvance(box->currentText());
        if (need > field.width())
            Fault(box, QStringLiteral("text \"%1\" cut (%2 pixels in %3)").arg(box->currentText()).arg(need).arg(field.width()));
        // A disabled or empty box has no list a user could open.
        if (!box->isEnabled() || box->count() == 0)
            return;
        // What the open popup draws for the current entry: its background
        // (the most frequent colour of the entry's rectangle) against its
        // text (the pixel farthest from that background).
        box->showPopup();
        // Lets the popup be laid out and drawn before its entry is located and grabbed; the second
        // call, after hidePopup, lets it disappear before the next widget is checked.
        QApplication::processEvents();
        QAbstractItemView* view = box->view();
        const QRect entry = view->visualRect(view->currentIndex());
        const QImage drawn = view->viewport()->grab(entry).toImage();
        box->hidePopup();
        QApplication::processEvents();
        // A box without a current entry gives an invalid index and therefore an empty rectangle.
        if (drawn.isNull() || entry.isEmpty()) {
            Fault(box, QStringLiteral("open list shows no highlighted entry"));
            return;
        }
        std::map<QRgb, int> counts;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                ++counts[drawn.pixel(x, y) & 0xFFFFFF];
        // Among equally frequent colours the lowest RGB value wins, as the map is ordered and
        // max_element keeps the first maximum.
        const QColor back(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                              return a.second < b.second;
                          })->first);
        // Starts at the background, so an entry drawn in one colour keeps a contrast of 1 and is
        // reported. Taking the farthest colour passes over the blended pixels at the edges of the
        // letters.
        QColor text = back;
        for (const auto& [rgb, n] : counts)
            if (Contrast(QColor(rgb), back) > Contrast(text, back))
                text = QColor(rgb);
        const double ratio = Contrast(back, text);
        // White on #999999, for example, reaches about 2.85 and is a fault.
        if (ratio < 3.0)
            Fault(box, QStringLiteral("highlighted entry \"%1\" drawn %2 on %3: contrast %4 below 3")
                           .arg(box->itemText(view->currentIndex().row()), text.name(), back.name())
                           .arg(ratio, 0, 'f', 2));
    }

    bool english_;
    QStringList faults_;
};

// The faults of every visible widget of top (its menus through the menu
// bar, its drop-downs' lists through their boxes).
inline QStringList Faults(QWidget* top, bool english) {
    TChecker checker(english);
    return checker.Faults(top);
}

// What a GUI test asserts at a step: no unexpected fault in window.
inline ::testing::AssertionResult Readable(QWidget* window, bool english = false) {
    // On failure the message holds one fault per line, so a single assertion names all the widgets
    // concerned.
    const QStringList faults = Faults(window, english);
    if (faults.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults.join(u'\n').toStdString();
}

} // namespace widgetcheck
