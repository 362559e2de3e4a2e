/*
 * Shows the photo panel's background picture. On the first show it loads the built-in default
 * picture into the view, setPicture replaces it later, and a double-click emits
 * showbigclockSig(true).
 */
#include "clock.h"

#include "skin.h"
#include "ui_clock.h"

Clock::Clock(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::Clock)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    // The home page label stays hidden from construction on.
    ui->lbl_homepage->hide();
}

Clock::~Clock()
{
    delete ui;
}

void Clock::setPicture(QPixmap* pixmap)
{
    ui->bgPicture->setPixmap(pixmap);
    // The first photo has come: the picture shown until then is not shown again.
    if (pixmap && pixmap != &m_defaultPicture)
        m_defaultPicture = QPixmap();
}

QString Clock::defaultPicturePath()
{
    return QStringLiteral(":/images/default-smallgirl.jpg");
}

QString Clock::failurePicturePath()
{
    return QStringLiteral(":/images/no-network.jpg");
}

void Clock::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show loads the default picture; a later show keeps whatever the panel
    // displays.
    if (m_shown)
        return;
    m_shown = true;
    m_defaultPicture = Skin::picture(defaultPicturePath());
    // The view is given the member's address, so m_defaultPicture stays filled until setPicture
    // hands over a different picture.
    ui->bgPicture->setPixmap(&m_defaultPicture);
}

void Clock::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    Q_EMIT showbigclockSig(true);
}
