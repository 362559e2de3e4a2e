#pragma once

#include <QObject>
#include <QString>

// Where the message socket gets the server's address and a fresh token before it connects
// again by itself. requestToken() returns at once; later, on the provider's thread and never
// from inside requestToken(), exactly one of tokenReady() or tokenFailed() answers it. A
// provider must answer every request in the end (a bounded wait of its own).
class ConnectTokenProvider : public QObject
{
    Q_OBJECT
public:
    explicit ConnectTokenProvider(QObject* parent = nullptr);
    ~ConnectTokenProvider() override;

    virtual void requestToken() = 0;

Q_SIGNALS:
    void tokenReady(QString host, quint16 port, QString token);
    // `sessionRefused`: the web side answered and no longer knows the session, so asking
    // again will not help; false when it could not be reached or answered nonsense.
    void tokenFailed(bool sessionRefused);
};
