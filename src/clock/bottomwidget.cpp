#include "bottomwidget.h"

#include "beautygirlinfo.h"
#include "desktop.h"
#include "elidedlabel.h"
#include "requestmanager.h"
#include "skin.h"
#include "ui_bottomwidget.h"
#include "webtask.h"

#include <QDebug>

#include <memory>

BottomWidget::BottomWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::BottomWidget)
{
    ui->setupUi(this);
    // Names and places from the service are cut to the bar, which never grows with them.
    ui->lbl_user = ElidedLabel::replace(ui->lbl_user);
    ui->lbl_personinfo = ElidedLabel::replace(ui->lbl_personinfo);
    setAttribute(Qt::WA_StyledBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setLoginState(false);
}

BottomWidget::~BottomWidget()
{
    delete ui;
}

void BottomWidget::setLoginState(bool signedIn)
{
    ui->lbl_logininfo->setVisible(!signedIn);
    ui->infowidget->setVisible(signedIn);
    ui->tb_addconcern->setVisible(signedIn);
    ui->tb_homepage->setVisible(signedIn);
    ui->tb_sendmsg->setVisible(signedIn);
    ui->tb_addconcern->setEnabled(signedIn);
}

qint64 BottomWidget::userIdOf(const QString& userName)
{
    // Anything but digits after the letter reads as 0, as a failed number conversion does.
    return userName.mid(1).toLongLong();
}

void BottomWidget::fill(const BeautyGirlInfo& photo)
{
    setLoginState(true);
    // Names and places come from the service: plain text only (the form says so too).
    static_cast<ElidedLabel*>(ui->lbl_user)->setDisplayText(photo.nickName());
    ui->lbl_user->adjustSize();
    static_cast<ElidedLabel*>(ui->lbl_personinfo)
        ->setDisplayText(QStringLiteral("摄于：") + photo.takeCity() + QLatin1Char(' ') +
                         photo.takeAddress());
    ui->lbl_personinfo->adjustSize();
    m_homepage = photo.spaceUrl();
    m_nickName = photo.nickName();
    m_userName = photo.userName();
    m_userId = userIdOf(photo.userName());
}

void BottomWidget::fillConcernStatus(const QString& status)
{
    ui->tb_addconcern->setEnabled(true);
    // The skin picks the button's picture by its "concern" look.
    switch (status.toInt()) {
    case 0:
        Skin::setLook(ui->tb_addconcern, "concern", QStringLiteral("follow"));
        break;
    case 1:
    case 3:
        ui->tb_addconcern->setEnabled(false);
        Skin::setLook(ui->tb_addconcern, "concern", QStringLiteral("following"));
        break;
    case 2:
        Skin::setLook(ui->tb_addconcern, "concern", QStringLiteral("mutual"));
        break;
    default:
        break;
    }
    qDebug() << "fillConcernStatus->" << status;
}

bool BottomWidget::openUrl(const QString& url)
{
    // Desktop::openUrl refuses everything but http and https.
    return Desktop::openUrl(url);
}

void BottomWidget::on_btn_zone_clicked() {}

void BottomWidget::on_btn_sina_clicked() {}

void BottomWidget::on_btn_tecent_clicked() {}

void BottomWidget::on_tb_homepage_clicked()
{
    openUrl(m_homepage);
}

void BottomWidget::on_tb_sendmsg_clicked()
{
    // Chat windows arrive with the chat part; until then the button does nothing.
    qDebug() << "BottomWidget::on_tb_sendmsg_clicked" << m_userId;
}

void BottomWidget::on_tb_addconcern_clicked()
{
    // Off the GUI thread, one follow at a time: first the follow, then her card.
    if (m_following)
        return;
    m_following = true;
    const qint64 target = m_userId;
    WebTask::run(
        this, [target](RequestManager& manager) { return manager.addConcern(target); },
        [this, target](bool ok) {
            if (!ok) {
                m_following = false;
                return; // refused: the button stays as it was
            }
            // The stored status stays as it is, so the button shows "followed" from now on.
            fillConcernStatus(QString::number(m_concernStatus.toInt() + 1));
            fetchCard(target);
        });
}

void BottomWidget::fetchCard(qint64 userId)
{
    auto fetched = std::make_shared<UserCardInfo>();
    fetched->moveToThread(nullptr); // filled on the worker
    WebTask::run(
        this,
        [fetched, userId](RequestManager& manager) {
            return manager.getUserCardInfo(userId, fetched.get());
        },
        [this, fetched](bool ok) {
            m_following = false;
            if (!ok)
                return;
            m_card.setUserId(fetched->userId());
            m_card.setUserName(fetched->userName());
            m_card.setNickName(fetched->nickName());
            m_card.setGender(fetched->gender());
            m_card.setAddress(fetched->address());
            m_card.setNumFans(fetched->numFans());
            m_card.setNumConcern(fetched->numConcern());
            m_card.setNumFriends(fetched->numFriends());
            m_card.setLatestStatus(fetched->latestStatus());
            m_card.setIsConcerned(fetched->isConcerned());
            m_card.setFace(fetched->face());
            Q_EMIT addConcernSig(&m_card);
        });
}
