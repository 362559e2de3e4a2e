/*
 * Stands in for a token provider: each request takes the next planned answer and delivers it from
 * the event loop as a token, a refusal or an unreachable service.
 */
#include "faketokenprovider.h"

#include <QTimer>

FakeTokenProvider::Answer FakeTokenProvider::grant(quint16 port, const QString& token,
                                                   const QString& host)
{
    return {Grant, host, port, token};
}

void FakeTokenProvider::requestToken()
{
    ++m_requests;
    m_waiting = true;
    // With no answer planned, the request stays waiting and is never answered.
    if (plan.isEmpty())
        return;
    const Answer next = plan.takeFirst();
    // The answer comes after requestToken returns, never inside it.
    QTimer::singleShot(0, this, [this, next] { answer(next); });
}

void FakeTokenProvider::answer(const Answer& answer)
{
    m_waiting = false;
    switch (answer.kind) {
    case Grant:
        Q_EMIT tokenReady(answer.host, answer.port, answer.token);
        break;
    case Refuse:
        Q_EMIT tokenFailed(true);
        break;
    case Unreachable:
        Q_EMIT tokenFailed(false);
        break;
    }
}
