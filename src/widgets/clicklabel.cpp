#include "clicklabel.h"

#include <QMouseEvent>

ClickLabel::ClickLabel(QWidget* parent)
    : ElidedLabel(parent)
{
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Any button counts, wherever the pointer is at the release.
    event->accept();
    Q_EMIT clickSig(this);
}
