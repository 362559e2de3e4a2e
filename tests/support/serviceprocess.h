#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The built kalvo-service for tests: started on free loopback ports (port 0 lets the service
// pick one) with a fresh database in a folder of its own unless a path is given, stopped with
// SIGTERM when it goes. restart() keeps the ports and the database, so that clients can
// reconnect to the same address.
class ServiceProcess
{
public:
    // An empty path: a fresh database in the process's own temporary folder.
    explicit ServiceProcess(const QString& databasePath = QString());
    ~ServiceProcess();

    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Given to the service after the ports and the database at every start.
    void setExtraArguments(const QStringList& arguments) { m_extraArguments = arguments; }

    // Waits for the "listening" line (a fresh database is seeded first).
    bool start(quint16 httpPort = 0, quint16 msgPort = 0);
    // SIGTERM, then waits; true when the service ended by itself with status 0.
    bool stop();
    // Stops and starts again on the same ports with the same database.
    bool restart();
    // Waits for an exit (a failed start) and returns its code, or -1.
    int waitForExit();
    bool isRunning() const;

    quint16 httpPort() const { return m_httpPort; }
    quint16 msgPort() const { return m_msgPort; }
    // "127.0.0.1:<http port>", as RestRequest::setHost() takes it.
    QString host() const;
    // "http://127.0.0.1:<http port>", the start of the addresses in the service's answers.
    QString baseUrl() const;
    QString databasePath() const { return m_databasePath; }
    // What the service wrote to its error output since the last start.
    QByteArray errorOutput() const;
    // Why the last start failed, with the service's error output, for test messages.
    QString lastError() const;

    static QString binary();

private:
    QTemporaryDir m_dir;
    QString m_databasePath;
    QStringList m_extraArguments;
    QProcess m_process;
    qint64 m_errorOffset = 0;
    quint16 m_httpPort = 0;
    quint16 m_msgPort = 0;
    QString m_lastError;
};
