/*
 * Sets up a frameless 360×600 window that moves with the mouse. A left press records the global
 * cursor point, and each move while dragging shifts the window by the cursor's travel since the
 * last event. Any button release ends the drag.
 */
#include "basewidget.h"

#include <QMouseEvent>

BaseWidget::BaseWidget(QWidget* parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("BaseWidget"));
    setWindowTitle(QStringLiteral("Form"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground);
    resize(360, 600);
}

void BaseWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragAnchor = event->globalPosition().toPoint();
        m_dragging = true;
    }
    QWidget::mousePressEvent(event);
}

void BaseWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        const QPoint position = event->globalPosition().toPoint();
        // The anchor advances with each move, so the same travel is never applied twice.
        move(pos() + position - m_dragAnchor);
        m_dragAnchor = position;
    }
    QWidget::mouseMoveEvent(event);
}

void BaseWidget::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
