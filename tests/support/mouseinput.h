#pragma once

#include <QEvent>
#include <QPoint>

class QWidget;

// Mouse input for own-drawn frames, where QTest's helpers fall short: a drag needs moves with
// a button held and a global position that changes while the local one does not.
namespace MouseInput {

// The middle of `child` in `window`'s coordinates.
QPoint centerOf(const QWidget* child, const QWidget* window);

// One mouse event delivered straight to `widget`.
void send(QWidget* widget, QEvent::Type type, const QPoint& local, const QPoint& global,
          Qt::MouseButton button, Qt::MouseButtons buttons);

} // namespace MouseInput
