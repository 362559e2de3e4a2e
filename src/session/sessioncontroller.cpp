/*
 * Sends the companion program "start" and "stop", then ends the event loop when a single-shot
 * grace timer fires, through the set quit function or else with exit code 0.
 */
#include "sessioncontroller.h"

#include "companion.h"

#include <QCoreApplication>
#include <QDebug>

SessionController::SessionController(QObject* parent)
    : QObject(parent)
{
    m_leaveTimer.setSingleShot(true);
    m_leaveTimer.setInterval(kLeaveGraceMs);
    connect(&m_leaveTimer, &QTimer::timeout, this, [this] {
        qDebug() << "leaving the event loop";
        if (m_quit)
            m_quit();
        else
            QCoreApplication::exit(0);
    });
}

SessionController::~SessionController() = default;

void SessionController::start()
{
    Companion(m_companionFolder).start();
}

void SessionController::leave()
{
    // An active timer means leaving has begun, so a second call neither sends "stop" again nor
    // restarts the grace.
    if (m_leaveTimer.isActive())
        return;
    Companion(m_companionFolder).stop();
    m_leaveTimer.start();
}
