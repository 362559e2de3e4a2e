#pragma once

#include "connecttokenprovider.h"

#include <QList>

// A connect-token provider that plays a script: each request takes the next planned answer
// and gives it from the event loop; a request with no answer left waits until the test
// calls answer().
class FakeTokenProvider : public ConnectTokenProvider
{
    Q_OBJECT
public:
    enum Kind { Grant, Refuse, Unreachable };
    struct Answer
    {
        Kind kind = Grant;
        QString host;
        quint16 port = 0;
        QString token;
    };

    static Answer grant(quint16 port, const QString& token,
                        const QString& host = QStringLiteral("127.0.0.1"));
    static Answer refuse() { return {Refuse, {}, 0, {}}; }
    static Answer unreachable() { return {Unreachable, {}, 0, {}}; }

    void requestToken() override;

    // Answers for the coming requests, in order.
    QList<Answer> plan;
    int requests() const { return m_requests; }
    bool waiting() const { return m_waiting; }
    // Answers the waiting request now.
    void answer(const Answer& answer);

private:
    int m_requests = 0;
    bool m_waiting = false;
};
