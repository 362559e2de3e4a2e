#pragma once

#include "personinfo.h"
#include "skin.h"
#include "titleframe.h"

#include <QPixmap>
#include <QRect>
#include <QWidget>

class ClickLabel;

namespace Ui {
class MaskWidget;
}

// The shaped frame of the main window and the chat windows: a rounded body with the 60×60
// head picture bulging out of its top-left corner, title buttons chosen by flags, dragging
// from anywhere and double-click maximizing on the title bar. The contact variant shows a
// name and a status line; the main variant a login label and the remind and sound buttons.
class MaskWidget : public QWidget
{
    Q_OBJECT

public:
    // A subclass names the sheet that holds its own rules besides the frame's.
    explicit MaskWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = {},
                        Skin::Sheet sheet = Skin::Sheet::Frame);
    ~MaskWidget() override;

    // Where a subclass puts its content.
    QWidget* contextWidget() const;

    // true: the user area of the main window; false: the contact area of a chat window.
    void setMainMode(bool main);
    // Bit set of TitleFrame::TitleButton values; applied at the next show or maximize toggle.
    void setTitleButtons(int flags);
    int titleButtons() const { return m_frame.flags(); }

    void setPerson(const PersonInfo& person);
    const PersonInfo& person() const { return m_person; }
    // The main window's signed-in state: the login label and the user's own face.
    void setLoginState(bool loggedIn);

    QString headImagePath() const { return m_headImagePath; }
    bool isActive() const { return m_active; }

    static constexpr QRect kHeadRect = QRect(10, 0, 60, 60);

Q_SIGNALS:
    void remindSig();
    void soundSig();
    void skinSig();

public Q_SLOTS:
    void showMaximizedOrNormal();
    void getHeadIconSlot(qint64 userid);
    virtual void remind_clickedSlot();
    virtual void sound_clickedSlot(bool checked);
    virtual void skin_clickedSlot();
    virtual void login_clickedSlot(ClickLabel* label);

protected:
    void setActive(bool active) { m_active = active; }
    // Loads the head picture (the default face when it cannot be read) and hands it to the
    // head widget, greyed unless active.
    void changeHeadWidget();
    void updateStatusLine();

    Ui::MaskWidget* ui() const { return m_ui; }

private:
    Ui::MaskWidget* m_ui;
    TitleFrame m_frame;
    QString m_headImagePath;
    PersonInfo m_person;
    bool m_active = false;
    bool m_mainMode = false;
    QPixmap m_head;
};
