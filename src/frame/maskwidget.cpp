#include "maskwidget.h"
#include "ui_maskwidget.h"

#include "clicklabel.h"
#include "displaytext.h"
#include "elidedlabel.h"
#include "facemanager.h"
#include "httpget.h"
#include "safepicture.h"
#include "skin.h"
#include "userinfo.h"

#include <QDebug>
#include <QPainter>
#include <QUrl>

namespace {
const QString kDefaultFace = QStringLiteral(":/images/default-face.png");
const QString kLoginPrompt = QStringLiteral("[请登陆]");

QString cachedFace(qint64 userid)
{
    return FaceManager::instance()->facePicturePath(QString::number(userid));
}
} // namespace

MaskWidget::MaskWidget(QWidget* parent, Qt::WindowFlags flags, Skin::Sheet sheet)
    : QWidget(parent, flags)
    , m_ui(new Ui::MaskWidget)
    , m_frame(this, false,
              [](QPainter& painter, const QRect& rect) {
                  // The body starts 10 pixels down; the head square bulges out above it.
                  painter.setPen(QPen(Qt::color1, 2.0));
                  painter.drawRoundedRect(kHeadRect, 2.5, 2.5);
                  painter.drawRoundedRect(QRect(0, 10, rect.width(), rect.height() - 15), 2, 2,
                                          Qt::RelativeSize);
              })
    , m_headImagePath(kDefaultFace)
{
    Skin::apply(this, sheet);
    m_ui->setupUi(this);
    // The contact's name and status come from the service: cut to the window, which never
    // grows with them.
    m_ui->lbl_user = ElidedLabel::replace(m_ui->lbl_user);
    m_ui->lbl_status = ElidedLabel::replace(m_ui->lbl_status);
    const TitleFrame::Buttons buttons = {m_ui->minButton, nullptr, m_ui->maxButton,
                                         m_ui->btn_close};
    m_frame.setTitleBar(m_ui->titleWidget, buttons);
    TitleFrame::useStyleGlyphs(buttons);
    setMouseTracking(true);
    setAttribute(Qt::WA_StyledBackground);

    m_ui->btn_startconcern->hide();
    m_ui->btn_cancelconcern->hide();
    m_ui->btn_remind->hide();
    m_ui->btn_sound->hide();

    connect(m_ui->btn_close, &QToolButton::clicked, this, &MaskWidget::close);
    connect(m_ui->maxButton, &QToolButton::clicked, this, &MaskWidget::showMaximizedOrNormal);
    connect(m_ui->minButton, &QToolButton::clicked, this, &MaskWidget::showMinimized);
    connect(m_ui->btn_sound, &QPushButton::clicked, this, &MaskWidget::sound_clickedSlot);
    connect(m_ui->btn_remind, &QPushButton::clicked, this, &MaskWidget::remind_clickedSlot);
    connect(m_ui->lbl_login, &ClickLabel::clickSig, this, &MaskWidget::login_clickedSlot);

    // A chat window's head until told otherwise. Only hiding here: showing a part works out
    // its layout at once, and the main window would load the bold face of a contact's name it
    // never shows.
    m_ui->userinfowidget->hide();
    m_ui->label_2->hide();
}

MaskWidget::~MaskWidget()
{
    delete m_ui;
}

QWidget* MaskWidget::contextWidget() const
{
    return m_ui->contextWidget;
}

void MaskWidget::setMainMode(bool main)
{
    m_mainMode = main;
    m_ui->userinfowidget->setVisible(main);
    m_ui->label_2->setVisible(main);
    m_ui->infowidget->setVisible(!main);
    m_ui->maxButton->setVisible(!main);
}

void MaskWidget::setTitleButtons(int flags)
{
    m_frame.setFlags(flags);
}

void MaskWidget::setPerson(const PersonInfo& person)
{
    m_person = person;
    m_active = person.isOnline();
    static_cast<ElidedLabel*>(m_ui->lbl_user)->setDisplayText(person.nickName());
    updateStatusLine();
    const QString face = cachedFace(person.userId());
    m_headImagePath = face.isEmpty() ? kDefaultFace : face;
    setWindowTitle(DisplayText::title(person.nickName()));
    changeHeadWidget();
    update();
}

void MaskWidget::setLoginState(bool loggedIn)
{
    m_active = loggedIn;
    if (!loggedIn) {
        m_ui->lbl_login->setText(kLoginPrompt);
        m_headImagePath = kDefaultFace;
        changeHeadWidget();
        return;
    }
    const UserInfo* user = UserInfo::instance();
    // The names come from the web service: plain text, never markup, cut to the window.
    m_ui->lbl_login->setDisplayLines({user->realName(), user->cityAddr()});

    auto* download = new HttpGet;
    connect(download, &HttpGet::finish, this, &MaskWidget::getHeadIconSlot);
    if (!download->getFace(QUrl(user->faceUrl()), user->userid())) {
        delete download;
        // No download to wait for: show what the cache holds.
        getHeadIconSlot(user->userid());
    }
}

void MaskWidget::updateStatusLine()
{
    static_cast<ElidedLabel*>(m_ui->lbl_status)->setDisplayText(m_person.latestStatus());
}

void MaskWidget::showMaximizedOrNormal()
{
    m_frame.toggleMaximized();
}

void MaskWidget::getHeadIconSlot(qint64 userid)
{
    // A failed download reports -1 before its id; the id's report follows.
    if (userid < 0)
        return;
    const QString face = cachedFace(userid);
    m_headImagePath = face.isEmpty() ? kDefaultFace : face;
    m_active = true;
    changeHeadWidget();
}

void MaskWidget::remind_clickedSlot() {}

void MaskWidget::sound_clickedSlot(bool) {}

void MaskWidget::skin_clickedSlot() {}

void MaskWidget::login_clickedSlot(ClickLabel*) {}

void MaskWidget::changeHeadWidget()
{
    qDebug() << "changeHeadWidget" << m_active << m_headImagePath;
    // A face from the service is read with limits: absurd or cut short, the default shows.
    const QImage head = SafePicture::fromFile(m_headImagePath, SafePicture::kFace);
    if (head.isNull())
        m_head.load(kDefaultFace);
    else
        m_head = QPixmap::fromImage(head);
    m_ui->headwidget->setHead(m_head, m_active);
}
