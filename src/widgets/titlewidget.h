#pragma once

#include "titleframe.h"

#include <QWidget>

namespace Ui {
class TitleWidget;
}

// A frameless, rounded top-level window with its own title bar, for windows that are not
// dialogs (the tip window). Dragging starts in the title bar only.
class TitleWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TitleWidget(QWidget* parent = nullptr);
    ~TitleWidget() override;

    // The area below the title bar where a subclass puts its content.
    QWidget* contextWidget() const;

    // Bit set of TitleFrame::TitleButton values, applied at once.
    void setTitleButtons(int flags);
    int titleButtons() const { return m_frame.flags(); }
    void setTitle(const QString& text);

public Q_SLOTS:
    void showMaximizedOrNormal();

private:
    Ui::TitleWidget* m_ui;
    TitleFrame m_frame;
};
