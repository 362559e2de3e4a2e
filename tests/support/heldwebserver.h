#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A web service on loopback, on the test's own thread, that keeps every request waiting
// until the test answers it. It sees a request only while the test's event loop runs, so a
// held request shows that the client asked without blocking that loop.
class HeldWebServer : public QObject
{
    Q_OBJECT
public:
    explicit HeldWebServer(QObject* parent = nullptr);

    bool listen();
    QString hostAndPort() const;

    // Request lines of the requests whose headers have arrived, in order.
    QList<QByteArray> requestLines() const { return m_requestLines; }
    int held() const;
    // Answers every held request with this status and JSON body, and closes it.
    void answerHeld(int status, const QByteArray& json);

private:
    void onNewConnection();

    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_held;
    QList<QByteArray> m_requestLines;
};
