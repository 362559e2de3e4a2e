/*
 * Builds QMouseEvents by hand and delivers them with sendEvent, which runs the widget's handler at
 * once without the window system.
 */
#include "mouseinput.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

QPoint MouseInput::centerOf(const QWidget* child, const QWidget* window)
{
    return child->mapTo(window, child->rect().center());
}

void MouseInput::send(QWidget* widget, QEvent::Type type, const QPoint& local, const QPoint& global,
                      Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
