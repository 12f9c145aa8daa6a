// A bar of collapsible pages, several open at once: each page is a title
// button over a frame made by its create callback when it is first opened.
#pragma once

#include <functional>
#include <vector>

#include <QScrollArea>
#include <QString>

class QToolButton;
class QVBoxLayout;

class TFrameBar : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int TitleHeight = 26;
    using TCreateFrame = std::function<QWidget*(QWidget* parent)>;

    explicit TFrameBar(QWidget* parent = nullptr);

    int AddItem(const QString& caption, TCreateFrame create);
    int Count() const { return static_cast<int>(items_.size()); }
    void SetItemVisible(int index, bool visible);
    bool ItemVisible(int index) const;
    // Opening a page the first time creates its frame.
    void SetExpanded(int index, bool expanded);
    bool Expanded(int index) const;
    // Null until the page was first opened.
    QWidget* Frame(int index) const;
    QToolButton* Title(int index) const;

private:
    struct TItem {
        QToolButton* Title = nullptr;
        QWidget* Frame = nullptr;
        TCreateFrame Create;
        bool Visible = true;
    };

    QWidget* content_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    std::vector<TItem> items_;
};
