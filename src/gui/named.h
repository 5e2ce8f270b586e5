#pragma once

#include <QObject>
#include <QString>

namespace kx {

// `widget` with its object name set: the name by which captions, hints and tests find it.
template <typename W>
W* named(W* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

template <typename W>
W* named(W* widget, const char* name) {
    return named(widget, QString::fromUtf8(name));
}

}  // namespace kx
