#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The built kalvo-service for end-to-end tests: started on free loopback ports with a fresh
// database of its own, stopped (SIGTERM) when the fixture goes. restart() keeps the ports
// and the database, so that clients can reconnect to the same address.
class ServiceFixture
{
public:
    ServiceFixture();
    ~ServiceFixture();

    ServiceFixture(const ServiceFixture&) = delete;
    ServiceFixture& operator=(const ServiceFixture&) = delete;

    // Waits for the "listening" line (a fresh database is seeded first). Port 0 lets the
    // service pick a free one.
    bool start(quint16 httpPort = 0, quint16 msgPort = 0);
    // True when the service ended by itself with status 0.
    bool stop();
    // Stops and starts again on the same ports with the same database.
    bool restart();
    bool isRunning() const;

    quint16 httpPort() const { return m_httpPort; }
    quint16 msgPort() const { return m_msgPort; }
    // "127.0.0.1:<http port>", as RestRequest::setHost() takes it.
    QString host() const;
    // "http://127.0.0.1:<http port>", the start of the addresses in the service's answers.
    QString baseUrl() const;
    QString databasePath() const;
    // Why the last start failed, for test messages.
    QString lastError() const { return m_lastError; }

    static QString binary();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_httpPort = 0;
    quint16 m_msgPort = 0;
    QString m_lastError;
};
