#pragma once

#include "entity.h"

#include <QString>

// The version the web service offers, its summary, and the installer's SHA-256 (hex).
class VersionInfo : public Entity
{
public:
    VersionInfo() = default;

    QString summary() const { return m_summary; }
    QString version() const { return m_version; }
    QString sha256() const { return m_sha256; }

    void setSummary(const QString& summary) { m_summary = summary; }
    void setVersion(const QString& version) { m_version = version; }
    void setSha256(const QString& digest) { m_sha256 = digest; }

private:
    QString m_summary;
    QString m_version;
    QString m_sha256;
};
