/*
 * Shows one contact's card record in a frameless, always-on-top tool window. The panel sets the
 * record and then asks showCard to fill the name label, status, counts, follow buttons and face
 * from it; the card never owns the record. From the mouse's entry until a timer finds the cursor
 * outside, showCard changes no visibility. Following and unfollowing go through a web task and
 * report back by signal. endSession closes the box and the card, and refuses later shows.
 */
#include "usercard.h"

#include "desktop.h"
#include "displaytext.h"
#include "elidedlabel.h"
#include "facemanager.h"
#include "mylabel.h"
#include "requestmanager.h"
#include "safepicture.h"
#include "servicesettings.h"
#include "skin.h"
#include "ui_usercard.h"
#include "userinfo.h"
#include "webtask.h"

#include <QCursor>
#include <QDebug>
#include <QPainterPath>
#include <QRegion>
#include <QToolButton>
#include <QUrl>

UserCard::UserCard(QWidget* parent)
    : BaseWidget(parent)
    , ui(new Ui::UserCard)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    // After the flags: changing them under a sheet of the window's own restyles all it holds.
    Skin::apply(this, Skin::Sheet::UserCard);
    setFocusPolicy(Qt::StrongFocus);
    // The rounded mask in resizeEvent follows this fixed size.
    setFixedSize(322, 199);
    // The latest status comes from the service: wrapped to the card and cut where it ends.
    ui->lbl_status = ElidedLabel::replace(ui->lbl_status);
    ui->lbl_status->clear();
    // The unfollow button appears only through showFollowStatus.
    ui->btn_cancel->hide();

    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("btn_close"));
    m_close->setIcon(QIcon(QStringLiteral(":/images/close-grey.png")));
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    // Closing only hides the card; the record stays set.
    connect(m_close, &QToolButton::clicked, this, &QWidget::hide);

    // Started when the mouse enters; each tick checks whether the cursor is still inside.
    m_leaveTimer.setInterval(kLeaveCheckMs);
    connect(&m_leaveTimer, &QTimer::timeout, this, &UserCard::timeoutSlot);
}

UserCard::~UserCard()
{
    delete ui;
}

void UserCard::setUserCardInfo(UserCardInfo* info)
{
    // Not owned: the panel keeps and deletes records and clears this first.
    m_info = info;
    if (info)
        setWindowTitle(DisplayText::title(info->userName()));
    setFocus();
}

void UserCard::showCard(bool value)
{
    // With no record, or once the session has ended, showing is refused, but hiding still goes
    // through.
    if (value && (!m_info || m_ended))
        return;
    if (value) {
        // Filled on every show, so a record changed meanwhile, for instance by a follow, shows its
        // current values.
        fill();
        activateWindow();
    }
    // Mouse inside: the fill still happens, but visibility stays as it is until the timer sees the
    // cursor leave.
    if (m_mouseState == 1)
        return;
    setVisible(value);
}

void UserCard::fill()
{
    // A label's values are fixed when it is built: each record gets a new one.
    delete ui->labelholder->findChild<MyLabel*>(QStringLiteral("mylabel"));
    auto* label =
        new MyLabel(m_info->nickName(), m_info->gender(), m_info->address(), ui->labelholder);
    label->setObjectName(QStringLiteral("mylabel"));
    ui->labelholder->layout()->addWidget(label);

    static_cast<ElidedLabel*>(ui->lbl_status)->setWrappedText(m_info->latestStatus(), kStatusLines);
    showFollowStatus(m_info->isConcerned());
    ui->lbl_fan->setText(QString::number(m_info->numFans()));
    ui->lbl_concern->setText(QString::number(m_info->numConcern()));
    ui->lbl_friend->setText(QString::number(m_info->numFriends()));
    refreshFace();
}

void UserCard::refreshFace()
{
    if (!m_info)
        return;
    QString path = FaceManager::instance()->facePicturePath(QString::number(m_info->userId()));
    // A face from the service is read with limits: absurd or cut short, the default shows.
    QPixmap face = QPixmap::fromImage(SafePicture::fromFile(path, SafePicture::kFace));
    // No file and an unreadable file both fall back to the bundled default face.
    if (path.isEmpty() || face.isNull())
        face.load(QStringLiteral(":/images/default-face.png"));
    QPalette palette = ui->picturewidget->palette();
    // Painted as the picture widget's window brush, scaled square to kFaceSize with no regard for
    // aspect ratio.
    palette.setBrush(QPalette::Window, face.scaled(kFaceSize, kFaceSize, Qt::IgnoreAspectRatio,
                                                   Qt::SmoothTransformation));
    ui->picturewidget->setPalette(palette);
}

void UserCard::showFollowStatus(int status)
{
    // 0 and 2 show the follow button; 1 and 3 show unfollow, beside the followed button or the
    // both button. Other values leave the buttons as they were.
    switch (status) {
    case 0:
        ui->btn_concern->show();
        ui->btn_concerned->hide();
        ui->btn_both->hide();
        ui->btn_cancel->hide();
        break;
    case 1:
        ui->btn_concern->hide();
        ui->btn_concerned->show();
        ui->btn_concerned->setEnabled(false);
        ui->btn_both->hide();
        ui->btn_both->setEnabled(false);
        ui->btn_cancel->show();
        break;
    case 2:
        ui->btn_concern->show();
        ui->btn_concerned->hide();
        ui->btn_both->hide();
        ui->btn_both->setEnabled(false);
        ui->btn_cancel->hide();
        break;
    case 3:
        ui->btn_concern->hide();
        ui->btn_concerned->hide();
        ui->btn_both->show();
        ui->btn_both->setEnabled(false);
        ui->btn_cancel->show();
        ui->btn_cancel->setEnabled(true);
        break;
    default:
        break;
    }
    ui->btn_concern->setStatusTip(QString::number(status));
    // For 0 or less, the follow button shows only when the own id is not -1 and differs from the
    // card's, so nobody is offered to follow themselves.
    if (status <= 0) {
        const qint64 self = UserInfo::instance()->userid();
        ui->btn_concern->setVisible(m_info && self != -1 && m_info->userId() != self);
    }
}

void UserCard::on_btn_concern_clicked()
{
    changeFollow(true);
}

void UserCard::on_btn_cancel_clicked()
{
    changeFollow(false);
}

void UserCard::changeFollow(bool follow)
{
    // One change at a time: a click while a request runs does nothing.
    if (!m_info || m_following)
        return;
    m_following = true;
    // Guarded, because the panel may delete the record before the answer; the answer then finds it
    // null.
    const QPointer<UserCardInfo> info = m_info;
    const qint64 target = info->userId();
    WebTask::run(
        this,
        [target, follow](RequestManager& manager) {
            return follow ? manager.addConcern(target) : manager.cancelConcern(target);
        },
        [this, info, follow](bool ok) {
            // Cleared first, so a later click works whatever the outcome.
            m_following = false;
            if (!info || m_ended)
                return; // the session ended meanwhile
            if (!ok) {
                // The service gives no reason; a refused unfollow says nothing.
                // Not exec(): the panel, and the card with it, may go while the box is open.
                if (follow && !m_box)
                    m_box = MyMessageBox::notify(this, QStringLiteral("系统提示"),
                                                 QStringLiteral("关注人数超出！"),
                                                 MyMessageBox::Icon::Warning);
                return;
            }
            // Following adds one (0 becomes 1, 2 becomes 3), and unfollowing sets 0.
            info->setIsConcerned(follow ? info->isConcerned() + 1 : 0);
            // A card since switched to another contact is not redrawn, but the record and the
            // lists still change.
            if (info == m_info)
                showFollowStatus(info->isConcerned());
            if (follow)
                Q_EMIT addConcernSig(info);
            else
                Q_EMIT cancelConcernSig(info);
        });
}

void UserCard::endSession()
{
    m_ended = true;
    m_leaveTimer.stop();
    if (m_box)
        m_box->close(); // deletes itself
    // Dropped so the panel may delete its records after this.
    m_info = nullptr;
    hide();
}

void UserCard::on_btn_homepage_clicked()
{
    if (!m_info || m_info->userName().isEmpty())
        return;
    // A name from the service is one path segment of the address, never more.
    Desktop::openUrl(QStringLiteral("%1%2").arg(
        ServiceSettings::current().pageUrl,
        QString::fromLatin1(QUrl::toPercentEncoding(m_info->userName()))));
}

void UserCard::enterEvent(QEnterEvent* event)
{
    qDebug() << "mouser enter event";
    // From here showCard leaves visibility alone until the timer sees the cursor leave.
    m_mouseState = 1;
    m_leaveTimer.start();
    BaseWidget::enterEvent(event);
}

void UserCard::timeoutSlot()
{
    // geometry() of this top-level window is in screen coordinates, like the cursor position.
    if (geometry().contains(QCursor::pos())) {
        qDebug() << "mouser stay in usercard";
        return;
    }
    qDebug() << "mouser leave usercard widget...";
    m_leaveTimer.stop();
    // Left: showCard may change visibility again.
    m_mouseState = 2;
    hide();
}

void UserCard::resizeEvent(QResizeEvent* event)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    // Rounded 4-pixel corners, redone on each resize; a mask has no partial pixels, so the corners
    // are stepped.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    BaseWidget::resizeEvent(event);
}

void UserCard::showEvent(QShowEvent* event)
{
    // Close button in the top-right corner, placed at show time once the width is final.
    m_close->move(width() - m_close->width(), 0);
    BaseWidget::showEvent(event);
}
