// The catalog root: its name and its categories in file order.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QHash>
#include <QString>

#include "EntyProfileAdp.h"

// Categories by name, in the order they were added. A name may occur more
// than once; a lookup finds the first.
class TCategoryList {
public:
    void Add(const QString& name, std::unique_ptr<TProfileAdp> category);
    TProfileAdp* Find(const QString& name) const; // null when no category has that name
    int Count() const { return static_cast<int>(items_.size()); }
    const QString& Name(int index) const { return items_[index].first; }
    TProfileAdp& Category(int index) const { return *items_[index].second; }

private:
    std::vector<std::pair<QString, std::unique_ptr<TProfileAdp>>> items_;
    QHash<QString, int> first_;
};

class TGeneral {
public:
    void SetName(const QString& name) { Name = name; }
    void AddCategory(const QString& name, std::unique_ptr<TProfileAdp> category) {
        Categories.Add(name, std::move(category));
    }

    QString Name = QStringLiteral("general");
    TCategoryList Categories;
};
