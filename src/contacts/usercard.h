#pragma once

#include "basewidget.h"
#include "mymessagebox.h"
#include "usercardinfo.h"

#include <QPointer>
#include <QTimer>

class MyMessageBox;
class QToolButton;

namespace Ui {
class UserCard;
}

// The small floating card beside a contact: face, names, address, latest status, the
// numbers of fans, follows and friends, and follow, unfollow and home-page buttons. The
// record belongs to the list panel's cache. While the mouse is inside, the card stays;
// once it has left, the card goes within a second.
class UserCard : public BaseWidget
{
    Q_OBJECT
public:
    static constexpr int kFaceSize = 98;
    static constexpr int kLeaveCheckMs = 1000;
    // The most lines the latest status takes under the name.
    static constexpr int kStatusLines = 3;

    explicit UserCard(QWidget* parent = nullptr);
    ~UserCard() override;

    void setUserCardInfo(UserCardInfo* info);
    UserCardInfo* userCardInfo() const { return m_info; }
    // Fills the card from its record and shows or hides it; nothing without a record.
    // While the mouse is inside, the card neither hides nor shows again.
    void showCard(bool value);
    // The face arrived in the picture cache.
    void refreshFace();
    // The session ends: closes the box, hides the card, forgets its record, and drops a
    // follow answer still on its way.
    void endSession();
    // The box telling that a follow was refused, while it is open.
    MyMessageBox* messageBox() const { return m_box; }
    // 1 while the mouse is inside, 2 after it left, 0 before it ever came.
    int mouseState() const { return m_mouseState; }

Q_SIGNALS:
    void addConcernSig(UserCardInfo* info);
    void cancelConcernSig(UserCardInfo* info);

public Q_SLOTS:
    void on_btn_concern_clicked();
    void on_btn_cancel_clicked();
    void on_btn_homepage_clicked();
    void timeoutSlot();

protected:
    void enterEvent(QEnterEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Which follow buttons show for a follow status (0 none, 1 following, 2 follower,
    // 3 mutual); the signed-in user's own card offers no follow.
    void showFollowStatus(int status);
    void fill();
    // Follows or unfollows the card's user off the GUI thread; one change at a time.
    void changeFollow(bool follow);

    Ui::UserCard* ui;
    QPointer<UserCardInfo> m_info;
    QToolButton* m_close = nullptr;
    QPointer<MyMessageBox> m_box;
    QTimer m_leaveTimer;
    int m_mouseState = 0;
    bool m_following = false; // a follow or unfollow is on its way
    bool m_ended = false;
};
