#pragma once

#include <QProcess>
#include <QString>

// kalvo-service on free loopback ports with a database of its own, for the clock's tests.
class ClockService
{
public:
    explicit ClockService(const QString& dbPath);
    ~ClockService();

    // Waits for the "listening" line; false when the service did not come up.
    bool start();
    quint16 httpPort() const { return m_httpPort; }
    quint16 msgPort() const { return m_msgPort; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_httpPort); }

private:
    QString m_dbPath;
    QProcess m_process;
    quint16 m_httpPort = 0;
    quint16 m_msgPort = 0;
};
