#pragma once

#include "usercardinfo.h"

#include <QString>
#include <QWidget>

class BeautyGirlInfo;

namespace Ui {
class BottomWidget;
}

// The strip under the big photo. Signed out it invites the user to sign in; signed in it
// names the woman in the photo and where it was taken, and offers to follow her, to write to
// her and to open her home page.
class BottomWidget : public QWidget
{
    Q_OBJECT
public:
    explicit BottomWidget(QWidget* parent = nullptr);
    ~BottomWidget() override;

    void setLoginState(bool signedIn);
    // Shows the photo's owner; the follow button keeps its look.
    void fill(const BeautyGirlInfo& photo);
    // The follow button's look for a follow status (0 none, 1 following, 2 both, 3 own).
    void fillConcernStatus(const QString& status);
    // Hands an http or https address to the browser; anything else is refused.
    static bool openUrl(const QString& url);

    QString homepage() const { return m_homepage; }
    qint64 userId() const { return m_userId; }
    QString nickName() const { return m_nickName; }
    QString userName() const { return m_userName; }

    // The owner's user id in a photo's user name: the digits after its first letter.
    static qint64 userIdOf(const QString& userName);
    // A follow from the bar, or the card after it, is on its way.
    bool isFollowing() const { return m_following; }

Q_SIGNALS:
    void addConcernSig(UserCardInfo* card);

private Q_SLOTS:
    void on_btn_zone_clicked();
    void on_btn_sina_clicked();
    void on_btn_tecent_clicked();
    void on_tb_homepage_clicked();
    void on_tb_sendmsg_clicked();
    void on_tb_addconcern_clicked();

private:
    void fetchCard(qint64 userId);

    Ui::BottomWidget* ui;
    QString m_homepage;
    QString m_nickName;
    QString m_userName;
    qint64 m_userId = 0;
    QString m_concernStatus;
    UserCardInfo m_card;
    bool m_following = false;
};
