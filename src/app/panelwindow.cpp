#include "panelwindow.h"

#include "apppaths.h"
#include "bigclock.h"
#include "clock.h"
#include "config.h"
#include "desktop.h"
#include "logmanager.h"
#include "photoengine.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDebug>
#include <QIcon>
#include <QTimer>
#include <QVBoxLayout>

PanelWindow::PanelWindow(QWidget* parent, TimeSource* time)
    : QWidget(parent)
    , m_clock(new Clock(this))
{
    setObjectName(QStringLiteral("PanelWindow"));
    setWindowTitle(QStringLiteral("卡沃珀岚桌面版"));
    setWindowIcon(QIcon(QStringLiteral(":/images/app.ico")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_clock);
    setFixedSize(sizeHint());

    const bool loaded = m_translator.load(QStringLiteral(":/qt_zh_CN.qm"));
    qDebug() << "installTranslator->" << loaded;
    QApplication::installTranslator(&m_translator);

    // The preferences are read once here; the hotkey and options work from them.
    Config::instance();

    connect(m_clock, &Clock::showbigclockSig, this, &PanelWindow::showbigclockSlot);

    Desktop::centerWindow(this);

    // The photo engine starts right after the window is up: the window shows sooner, and
    // the photos arrive asynchronously anyway.
    m_time = time;
    QTimer::singleShot(0, this, &PanelWindow::bigClock);

    LogManager::removeOldLogs(AppPaths::logsDir(), QDate::currentDate());
}

PhotoEngine* PanelWindow::engine()
{
    bigClock();
    return m_engine;
}

BigClock* PanelWindow::bigClock()
{
    if (m_bigClock)
        return m_bigClock;
    m_engine = new PhotoEngine(m_time, this);
    // Hidden, with no parent: a window of its own when shown; a double-click on the panel
    // opens the current photo's home page through it.
    m_bigClock = new BigClock(m_engine, nullptr);
    connect(m_bigClock, &BigClock::sendgirlpicture, this, &PanelWindow::setgirlpictureSlot);
    connect(this, &PanelWindow::showbigclockSig, m_bigClock, &BigClock::openHomepageSlot);
    connect(this, &PanelWindow::closeSig, m_bigClock, &BigClock::closeSlot);
    return m_bigClock;
}

PanelWindow::~PanelWindow()
{
    delete m_bigClock;
}

void PanelWindow::setgirlpictureSlot(QPixmap* picture)
{
    m_clock->setPicture(picture);
}

void PanelWindow::showbigclockSlot(bool show)
{
    Q_EMIT showbigclockSig(show);
}

void PanelWindow::closeEvent(QCloseEvent* event)
{
    Q_EMIT closeSig();
    QWidget::closeEvent(event);
}
