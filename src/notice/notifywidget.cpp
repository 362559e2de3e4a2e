#include "notifywidget.h"
#include "skin.h"
#include "ui_notifywidget.h"

#include <QMouseEvent>
#include <QScreen>

NotifyWidget::NotifyWidget(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::NotifyWidget)
{
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint);
    // After the flags: changing them under a sheet of the window's own restyles all it holds.
    Skin::apply(this, Skin::Sheet::Notices);
    setAttribute(Qt::WA_StyledBackground);
}

NotifyWidget::~NotifyWidget()
{
    delete m_ui;
}

void NotifyWidget::setNotices(const QMap<int, int>& notices)
{
    m_ui->widget->setNotices(notices);
    // Never taller than the screen it is on can show.
    if (const QScreen* shown = screen())
        setMaximumHeight(shown->availableGeometry().height());
}

void NotifyWidget::on_btn_close_clicked()
{
    close();
}

void NotifyWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_lastPos = event->globalPosition().toPoint();
        m_dragging = true;
    }
    event->accept();
}

void NotifyWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        const QPoint pos = event->globalPosition().toPoint();
        move(this->pos() + pos - m_lastPos);
        m_lastPos = pos;
    }
    event->accept();
}

void NotifyWidget::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    event->accept();
}
