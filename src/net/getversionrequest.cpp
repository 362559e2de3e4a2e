#include "getversionrequest.h"

#include "versioninfo.h"

#include <QVariantMap>

GetVersionRequest::GetVersionRequest(QObject* parent)
    : RestRequest(parent)
{
}

void GetVersionRequest::initPath()
{
    m_path = QStringLiteral("help/version");
}

bool GetVersionRequest::analyze(const QVariant& answer)
{
    if (!m_info)
        return true;
    const QVariantMap map = answer.toMap();
    m_info->setSummary(map.value(QStringLiteral("Summary")).toString());
    m_info->setVersion(map.value(QStringLiteral("Version")).toString());
    // The installer is started only when the signature holds over version and digest, and
    // the file matches the digest.
    m_info->setSha256(map.value(QStringLiteral("Sha256")).toString());
    m_info->setSignature(map.value(QStringLiteral("Signature")).toString());
    return true;
}
