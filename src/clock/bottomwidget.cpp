#include "bottomwidget.h"

#include "beautygirlinfo.h"
#include "desktop.h"
#include "requestmanager.h"
#include "ui_bottomwidget.h"

#include <QDebug>

BottomWidget::BottomWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::BottomWidget)
{
    ui->setupUi(this);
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
    ui->lbl_user->setText(photo.nickName());
    ui->lbl_user->adjustSize();
    ui->lbl_personinfo->setText(QStringLiteral("摄于：") + photo.takeCity() + QLatin1Char(' ') +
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
    switch (status.toInt()) {
    case 0:
        ui->tb_addconcern->setStyleSheet(
            QStringLiteral("border-image: url(:/images/clock-concern.png);"));
        break;
    case 1:
    case 3:
        ui->tb_addconcern->setEnabled(false);
        ui->tb_addconcern->setStyleSheet(
            QStringLiteral("border-image: url(:/images/clock-concerned.png);"));
        break;
    case 2:
        ui->tb_addconcern->setStyleSheet(
            QStringLiteral("border-image: url(:/images/clock-concern-both.png);"));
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
    RequestManager::instance()->addConcern(m_userId);
    // The stored status stays as it is, so the button shows "followed" from now on.
    fillConcernStatus(QString::number(m_concernStatus.toInt() + 1));
    RequestManager::instance()->getUserCardInfo(m_userId, &m_card);
    Q_EMIT addConcernSig(&m_card);
}
