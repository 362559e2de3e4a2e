#include "maskwidget.h"
#include "ui_maskwidget.h"

#include "facemanager.h"
#include "httpget.h"
#include "userinfo.h"

#include <QDebug>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

#include <cmath>

namespace {
const QString kDefaultFace = QStringLiteral(":/images/default-face.png");
const QString kLoginPrompt = QStringLiteral("[请登陆]");

QString cachedFace(qint64 userid)
{
    return FaceManager::instance()->facePicturePath(QString::number(userid));
}
} // namespace

MaskWidget::MaskWidget(QWidget* parent)
    : QWidget(parent)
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
    m_ui->setupUi(this);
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

    setMainMode(false);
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
    m_ui->lbl_user->setText(person.nickName());
    updateStatusLine();
    const QString face = cachedFace(person.userId());
    m_headImagePath = face.isEmpty() ? kDefaultFace : face;
    setWindowTitle(person.nickName());
    changeHeadWidget();
    update();
}

void MaskWidget::setLoginState(bool loggedIn)
{
    m_active = loggedIn;
    if (!loggedIn) {
        m_ui->lbl_login->setStyleSheet(QString());
        m_ui->lbl_login->setText(kLoginPrompt);
        m_headImagePath = kDefaultFace;
        changeHeadWidget();
        return;
    }
    const UserInfo* user = UserInfo::instance();
    // The names come from the web service: plain text, never markup.
    m_ui->lbl_login->setTextFormat(Qt::PlainText);
    m_ui->lbl_login->setStyleSheet(QStringLiteral("color: white;"));
    m_ui->lbl_login->setText(user->realName() + QLatin1Char('\n') + user->cityAddr());

    auto* download = new HttpGet;
    connect(download, &HttpGet::finish, this, &MaskWidget::getHeadIconSlot);
    if (!download->getFace(QUrl(user->faceUrl()), user->userid())) {
        delete download;
        // No download to wait for: show what the cache holds.
        getHeadIconSlot(user->userid());
    }
}

QString MaskWidget::elidedStatus(const QString& text, const QFontMetrics& metrics, int windowWidth)
{
    const int textWidth = metrics.horizontalAdvance(text);
    if (text.isEmpty() || textWidth <= windowWidth)
        return text;
    const double perChar = double(textWidth) / text.size();
    const int keep = int(std::lround((windowWidth - 220) / perChar)) - 2;
    return text.left(std::max(keep, 0)) + QStringLiteral("...");
}

void MaskWidget::updateStatusLine()
{
    const QString status = m_person.latestStatus();
    m_ui->lbl_status->ensurePolished();
    m_ui->lbl_status->setText(elidedStatus(status, m_ui->lbl_status->fontMetrics(), width()));
    // A tool-tip that looks like markup is shown as markup; this one never is.
    m_ui->lbl_status->setToolTip(Qt::convertFromPlainText(status));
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
    if (!m_head.load(m_headImagePath))
        m_head.load(kDefaultFace);
    m_ui->headwidget->setHead(m_head, m_active);
}

void MaskWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_person.latestStatus().isEmpty())
        updateStatusLine();
}
