#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <functional>
#include <utility>

namespace kx {

// Hands the key presses of the widget it watches to `onKey`; a key it takes (true) goes no
// further.
class KeyFilter : public QObject {
public:
    KeyFilter(QObject* parent, std::function<bool(int)> onKey)
        : QObject(parent), onKey_(std::move(onKey)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            onKey_(static_cast<QKeyEvent*>(event)->key())) {
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(int)> onKey_;
};

}  // namespace kx
