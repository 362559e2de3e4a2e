#include "getfacehttp.h"

#include "facemanager.h"
#include "safepicture.h"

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
    // Read with limits: a face that declares an absurd size, or is cut short, is neither
    // shown nor kept.
    const QImage face = SafePicture::fromData(data, SafePicture::kFace);
    if (m_pixmap && !face.isNull())
        *m_pixmap = QPixmap::fromImage(face);
    if (m_item && !face.isNull()) {
        const QString name =
            FaceManager::isSafeName(m_userid) ? m_userid : FaceManager::nameForUrl(requestUrl());
        if (FaceManager::instance()->saveFaceData(data, name))
            Q_EMIT facesavedsig(m_item, name);
    }
    return true;
}
