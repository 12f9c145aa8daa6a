// A control made with its name, and the engine's texts as Qt strings: what the
// workspace's frames share.
#pragma once

#include <string>
#include <utility>

#include <QString>
#include <QWidget>

// A control carrying its name as its objectName, so that tests and style
// sheets find it; args go before the parent, as Qt's constructors take them.
template <class W, class... Args>
W* make(QWidget* parent, const char* name, Args&&... args) {
    auto* w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The engine's texts are UTF-8.
inline QString FromEngine(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
