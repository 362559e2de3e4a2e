#pragma once

#include <QList>
#include <QWidget>

class QAbstractButton;

namespace Ui {
class FaceChoise;
}

// The chat window's emoticon chooser: a frameless pop-up grid of emoticon buttons that takes
// exactly the size of its grid and hides itself when it loses the focus or the user clicks
// anywhere else.
class FaceChoise : public QWidget
{
    Q_OBJECT

public:
    explicit FaceChoise(QWidget* parent = nullptr);
    ~FaceChoise() override;

    void addFace(QAbstractButton* button, int row, int column);
    QList<QAbstractButton*> buttons() const { return m_buttons; }

protected:
    void showEvent(QShowEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    Ui::FaceChoise* m_ui;
    QList<QAbstractButton*> m_buttons;
};
