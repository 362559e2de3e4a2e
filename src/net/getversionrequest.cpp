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
    // The installer is started only when its digest matches this one.
    m_info->setSha256(map.value(QStringLiteral("Sha256")).toString());
    return true;
}
