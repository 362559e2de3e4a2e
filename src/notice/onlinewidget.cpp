/*
 * Shows one list row with a contact's face and a label, in a frameless window kept on top. On its
 * first show it slides from a zero-height strip on the work area's bottom edge up to full size,
 * while a timer ticking every kPhaseTickMs compares m_now() with m_phaseStart. Once kShownMs have
 * passed it slides back down, marks the closing phase on the timer and restarts the count; after
 * kClosingMs more it closes. A click on the label or the list item starts the hiding at once and
 * emits openChatSig only once.
 */
#include "onlinewidget.h"
#include "ui_onlinewidget.h"

#include "desktop.h"
#include "facemanager.h"
#include "mylabel.h"
#include "skin.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QListWidgetItem>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QTimer>

namespace {
// The phase lives as a property of the timer; nothing clears it, so once hiding the window stays
// in that phase.
const char* const kPhaseProperty = "timer";
const QString kClosingPhase = QStringLiteral("closesig");
const QSize kItemSize(40, 40);
} // namespace

OnlineWidget::OnlineWidget(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_ui(new Ui::OnlineWidget)
    , m_item(new QListWidgetItem)
    , m_animation(new QPropertyAnimation(this, "geometry", this))
    , m_timer(new QTimer(this))
{
    Skin::apply(this, Skin::Sheet::Notices);
    m_ui->setupUi(this);
    setWindowTitle(QStringLiteral("上线提醒"));
    setAttribute(Qt::WA_StyledBackground);
    // The designed size, kept because the real size shrinks to zero height during the slides and
    // all geometry is computed from this.
    m_fullSize = size();
    // The slide squeezes the window down to nothing; the layout must not hold it open.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);

    m_ui->listWidget->setIconSize(kItemSize);
    m_item->setSizeHint(QSize(m_fullSize.width() - 2, kItemSize.height() + 8));
    m_ui->listWidget->addItem(m_item);

    m_animation->setDuration(kSlideMs);
    m_timer->setObjectName(QStringLiteral("phaseTimer"));
    m_timer->setInterval(kPhaseTickMs);

    // Shared so the lambda keeps the clock alive for as long as m_now holds it.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    m_now = [clock] { return clock->elapsed(); };

    connect(m_timer, &QTimer::timeout, this, &OnlineWidget::timeoutSlot);
    connect(m_animation, &QPropertyAnimation::finished, this, &OnlineWidget::finishSlot);
    connect(m_ui->listWidget, &QListWidget::itemClicked, this, &OnlineWidget::itemClickSlot);
}

OnlineWidget::~OnlineWidget()
{
    delete m_ui;
}

void OnlineWidget::setPerson(const PersonInfo* person)
{
    if (!person)
        return;
    m_person = *person;

    const QString face =
        FaceManager::instance()->facePicturePath(QString::number(m_person.userId()));
    QPixmap picture;
    // A missing path or a file that fails to load both fall back to the built-in face.
    if (face.isEmpty() || !picture.load(face))
        picture.load(QStringLiteral(":/images/default-face.png"));
    m_item->setIcon(QIcon(picture));

    auto* label = new MyLabel(m_person.nickName(), m_person.gender(), QStringLiteral("上线了"));
    // The row's widget covers the whole item; keep its text clear of the face.
    label->setContentsMargins(kItemSize.width() + 4, 0, 0, 0);
    connect(label, &MyLabel::clickSig, this, &OnlineWidget::clickSlot);
    m_ui->listWidget->setItemWidget(m_item, label);
}

bool OnlineWidget::isHiding() const
{
    return m_timer->property(kPhaseProperty).toString() == kClosingPhase;
}

void OnlineWidget::setStackIndex(int index)
{
    m_stackIndex = qMax(0, index);
}

QRect OnlineWidget::hiddenRect() const
{
    const QRect area = Desktop::workArea();
    // Example: work area (0,0,1920,1040), full size 300x100, stack index 1: x = 1920-2-300 = 1618,
    // bottom = 1040-100 = 940, giving the strip (1618,940,300,0); the shown rect is then
    // (1618,840,300,100).
    const int x = area.x() + area.width() - 2 - m_fullSize.width();
    const int bottom = area.y() + area.height() - m_stackIndex * m_fullSize.height();
    // Too high a stack index is clamped to the work area's top edge.
    return QRect(x, qMax(area.y(), bottom), m_fullSize.width(), 0);
}

QRect OnlineWidget::shownRect() const
{
    const QRect strip = hiddenRect();
    return QRect(strip.x(), strip.y() - m_fullSize.height(), m_fullSize.width(),
                 m_fullSize.height());
}

void OnlineWidget::setClock(std::function<qint64()> msecsNow)
{
    m_now = std::move(msecsNow);
}

void OnlineWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A later re-show must not restart the timer or the slide-in.
    if (m_started)
        return;
    m_started = true;
    m_phaseStart = m_now();
    m_timer->start();
    slide(hiddenRect(), shownRect());
}

void OnlineWidget::slide(const QRect& from, const QRect& to)
{
    qDebug() << "start" << from << "end" << to;
    // Placed at the start at once, so no frame is painted at the old geometry.
    setGeometry(from);
    m_animation->setStartValue(from);
    m_animation->setEndValue(to);
    m_animation->start();
}

void OnlineWidget::timeoutSlot()
{
    const qint64 elapsed = m_now() - m_phaseStart;
    // The check runs on whole ticks, so a phase ends on the first tick whose elapsed time is past
    // the limit: after about 4000 ms for kClosingMs of 3000.
    if (!isHiding()) {
        if (elapsed > kShownMs) {
            m_timer->stop();
            beginHiding();
        }
    } else if (elapsed > kClosingMs) {
        m_timer->stop();
        close();
    }
}

void OnlineWidget::beginHiding()
{
    // Stopped first so the new slide replaces the slide-in instead of both driving the geometry.
    if (m_animation->state() == QAbstractAnimation::Running)
        m_animation->stop();
    // From where it stands, so a click during the slide-in turns it round without a jump.
    slide(geometry(), hiddenRect());
    // The closing count starts now, not at the first show.
    m_phaseStart = m_now();
    m_timer->setProperty(kPhaseProperty, kClosingPhase);
    m_timer->start();
}

void OnlineWidget::clickSlot()
{
    // Already hiding: restarting the slide would make the window jump back.
    if (!isHiding())
        beginHiding();
    // The row's label and the list both see one click; one chat window is enough.
    if (m_chatAsked)
        return;
    m_chatAsked = true;
    Q_EMIT openChatSig(m_person.userId(), m_person.nickName());
}

void OnlineWidget::itemClickSlot(QListWidgetItem*)
{
    clickSlot();
}

void OnlineWidget::finishSlot()
{
    // Only logs; the close comes from timeoutSlot once the closing phase has run out.
    qDebug() << "close";
}

void OnlineWidget::on_closeButton_clicked()
{
    close();
}
