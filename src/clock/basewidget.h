#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>

// Frameless window base of the big clock and the user card: dragged with the left mouse
// button, and holding the picture object a derived window shows.
class BaseWidget : public QWidget
{
    Q_OBJECT
public:
    explicit BaseWidget(QWidget* parent = nullptr);

    QPixmap* picture() { return &m_picture; }
    bool isDragging() const { return m_dragging; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    QPixmap m_picture;

private:
    QPoint m_dragAnchor;
    bool m_dragging = false;
};
