#pragma once

#include <QLabel>

// A text label that reports a click, for link-like texts.
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickLabel(QWidget* parent = nullptr);

signals:
    void clickSig(ClickLabel* label);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
