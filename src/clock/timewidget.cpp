/*
 * Shows the seconds left in the server's current minute, refreshed by a one-second timer while
 * running. The widget clips itself to a quarter disc with a mask that is rebuilt only when the
 * size changes.
 */
#include "timewidget.h"

#include "timesource.h"
#include "ui_timewidget.h"

#include <QBitmap>
#include <QPainter>

TimeWidget::TimeWidget(QWidget* parent, TimeSource* time)
    : QWidget(parent)
    , ui(new Ui::TimeWidget)
    , m_time(time ? time : TimeSource::system())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TimeWidget::timeoutSlot);
}

TimeWidget::~TimeWidget()
{
    delete ui;
}

void TimeWidget::setRunning(bool on)
{
    if (on)
        m_timer.start();
    else
        m_timer.stop();
    // The label is emptied on start as well, so nothing shows until the first tick, one second
    // later.
    ui->label->clear();
    m_running = on;
}

QString TimeWidget::text() const
{
    return ui->label->text();
}

void TimeWidget::timeoutSlot()
{
    if (!m_running)
        return;
    // At server second 45 the label reads "15", at 55 it reads "05", and at second 0 it reads
    // "60".
    const int left = 60 - m_time->serverNow().time().second();
    ui->label->setText(QStringLiteral("%1").arg(left, 2, 10, QLatin1Char('0')));
    ui->label->adjustSize();
}

void TimeWidget::paintEvent(QPaintEvent* event)
{
    // A disc of the widget's height around the top-left corner: a quarter of it shows. The
    // mask only changes with the size, and setting it anew would ask for another paint.
    if (size() != m_maskSize) {
        m_maskSize = size();
        QBitmap mask(size());
        // In the bitmap mask, white pixels are cut away and black ones stay visible, so only the
        // black ellipse shows.
        mask.fill(Qt::white);
        QPainter painter(&mask);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
        painter.setPen(QPen(QBrush(Qt::black), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const int h = height();
        // The ellipse is centred near the top-left corner with radius h, so only the quarter
        // inside the widget is drawn.
        painter.drawEllipse(QRect(QPoint(-h, -h), QPoint(h - 1, h - 1)));
        painter.end();
        setMask(mask);
    }
    QWidget::paintEvent(event);
}
