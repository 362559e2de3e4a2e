#pragma once

#include "titledialog.h"

#include <QDialogButtonBox>

class QAbstractButton;

namespace Ui {
class MessageBox;
}

// The program's message box: the only way users see failures and questions.
class MyMessageBox : public TitleDialog
{
    Q_OBJECT

public:
    explicit MyMessageBox(QWidget* parent = nullptr);
    ~MyMessageBox() override;

    // Widens the box when the widest line needs more than 400 pixels.
    void setText(const QString& text);
    void setIcon(const QString& path);
    QPushButton* addButton(const QString& text, QDialogButtonBox::ButtonRole role);
    // The button that closed the box, or null when it was closed otherwise.
    QAbstractButton* clickedButton() const { return m_clickedButton; }

    // True only when "确定" was pressed.
    static bool question(QWidget* parent, const QString& title, const QString& text);
    static int information(QWidget* parent, const QString& title, const QString& text);
    static int error(QWidget* parent, const QString& title, const QString& text);
    static int warning(QWidget* parent, const QString& title, const QString& text);

    enum class Icon { Information, Error, Warning };
    // The same box with "确定", shown window-modal over `parent` without waiting: it returns
    // at once and the box deletes itself when closed. For boxes over windows that may be
    // deleted while the box is open, where exec() would return into a deleted object.
    static MyMessageBox* notify(QWidget* parent, const QString& title, const QString& text,
                                Icon icon);

private:
    static int run(QWidget* parent, const QString& title, const QString& text, const QString& icon,
                   bool withCancel, bool* confirmed = nullptr);
    QPushButton* prepare(const QString& title, const QString& text, const QString& icon,
                         bool withCancel);

    Ui::MessageBox* m_ui;
    QAbstractButton* m_clickedButton = nullptr;
};
