/*
 * Stores categories in order and finds them by name through an index of first occurrences.
 */
#include "EntyGeneral.h"

void TCategoryList::Add(const QString& name, std::unique_ptr<TProfileAdp> category) {
    // Count() is the new entry's index only before the append below.
    if (!first_.contains(name))
        first_.insert(name, Count());
    items_.emplace_back(name, std::move(category));
}

TProfileAdp* TCategoryList::Find(const QString& name) const {
    const auto it = first_.constFind(name);
    return it == first_.constEnd() ? nullptr : items_[*it].second.get();
}
