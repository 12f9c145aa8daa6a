// Small helpers shared by the workspace's forms and frames.
#pragma once

#include <utility>

#include <QWidget>

// A control with its published name, so that tests and the skin find it.
template <class W, class... Args>
W* make(QWidget* parent, const char* name, Args&&... args) {
    auto* widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}
