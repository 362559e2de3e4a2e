#pragma once

#include "titleframe.h"

#include <QDialog>

namespace Ui {
class TitleWidget;
}

// The frame every dialog of the program stands on: frameless and modal, with its own title
// bar that drags the dialog and offers the title buttons chosen by the bit set.
class TitleDialog : public QDialog
{
    Q_OBJECT

public:
    enum TitleButton {
        CloseButton = TitleFrame::CloseButton,
        MaxButton = TitleFrame::MaxButton,
        MinButton = TitleFrame::MinButton
    };

    explicit TitleDialog(QWidget* parent = nullptr);
    ~TitleDialog() override;

    // The area below the title bar where a subclass builds its own form.
    QWidget* contextWidget() const;

    // Bit set of TitleButton values; takes effect at the next show or maximize/restore.
    void setTitleButtons(int buttons);
    int titleButtons() const { return m_frame.flags(); }

    void setTitle(const QString& text, bool visible = true);
    void setTitleIcon(const QString& path);

public slots:
    void showMaximizedOrNormal();

protected:
    void updateTitleButtons();

private:
    Ui::TitleWidget* m_ui;
    TitleFrame m_frame;
};
