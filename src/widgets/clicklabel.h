#pragma once

#include "elidedlabel.h"

// A text label that reports a click, for link-like texts; it shows a name from the service
// as an ElidedLabel does.
class ClickLabel : public ElidedLabel
{
    Q_OBJECT

public:
    explicit ClickLabel(QWidget* parent = nullptr);

signals:
    void clickSig(ClickLabel* label);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
