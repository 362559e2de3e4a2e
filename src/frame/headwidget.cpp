/*
 * Keeps the head picture and the active flag, and hands the background widget a pointer to its own
 * member pixmap. On first show, when no picture was set, it loads the bundled default face.
 */
#include "headwidget.h"
#include "ui_headwidget.h"

#include <QDebug>

HeadWidget::HeadWidget(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::HeadWidget)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
}

HeadWidget::~HeadWidget()
{
    delete m_ui;
}

void HeadWidget::setHead(const QPixmap& pixmap, bool active)
{
    m_head = pixmap;
    m_active = active;
    m_ui->bgwidget->setIconPixmap(&m_head, active);
}

void HeadWidget::showEvent(QShowEvent* event)
{
    // A null pixmap given to setHead() is replaced the same way.
    if (m_head.isNull()) {
        const bool loaded = m_head.load(QStringLiteral(":/images/default-face.png"));
        qDebug() << "showEvent->HeadWidget:" << loaded;
        m_ui->bgwidget->setIconPixmap(&m_head, m_active);
    }
    QWidget::showEvent(event);
}
