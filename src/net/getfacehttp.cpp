#include "getfacehttp.h"

#include "facemanager.h"

#include <QImage>
#include <QPixmap>

GetFaceHttp::GetFaceHttp(QObject* parent)
    : HttpGet(parent)
{
}

void GetFaceHttp::setItem(QListWidgetItem* item, const QString& userid)
{
    m_item = item;
    m_userid = userid;
}

bool GetFaceHttp::processReply(const QByteArray& data)
{
    if (m_pixmap)
        m_pixmap->loadFromData(data);
    if (m_item && !QImage::fromData(data).isNull()) {
        const QString name =
            FaceManager::isSafeName(m_userid) ? m_userid : FaceManager::nameForUrl(requestUrl());
        if (FaceManager::instance()->saveFaceData(data, name))
            Q_EMIT facesavedsig(m_item, name);
    }
    return true;
}
