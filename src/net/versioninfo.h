#pragma once

#include "entity.h"

#include <QString>

// The version the web service offers, its summary, the installer's SHA-256 (hex) and the
// publisher's signature over both (hex).
class VersionInfo : public Entity
{
public:
    VersionInfo() = default;

    QString summary() const { return m_summary; }
    QString version() const { return m_version; }
    QString sha256() const { return m_sha256; }
    QString signature() const { return m_signature; }

    void setSummary(const QString& summary) { m_summary = summary; }
    void setVersion(const QString& version) { m_version = version; }
    void setSha256(const QString& digest) { m_sha256 = digest; }
    void setSignature(const QString& signature) { m_signature = signature; }

private:
    QString m_summary;
    QString m_version;
    QString m_sha256;
    QString m_signature;
};
