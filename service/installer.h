#pragma once

#include <QByteArray>
#include <QString>

// The update the service offers: a version, its summary and a small generated installer
// (a shell script that installs nothing) whose SHA-256 the version answer carries.
class Installer
{
public:
    explicit Installer(const QString& version);

    QString version() const { return m_version; }
    QString summary() const { return m_summary; }
    const QByteArray& bytes() const { return m_bytes; }
    QString sha256Hex() const { return m_sha256; }

private:
    QString m_version;
    QString m_summary;
    QByteArray m_bytes;
    QString m_sha256;
};
