#pragma once

#include "httpget.h"

#include <QString>

class QListWidgetItem;
class QPixmap;

// Loads a picture straight into a caller's pixmap (request(url, true)). When a list item
// is given, the picture is also kept in the face folder, under the user id text or, when
// that is not a plain name, under a safe name made from the URL, and facesavedsig() then
// names the item and the file. The item is only handed back, never touched here.
class GetFaceHttp : public HttpGet
{
    Q_OBJECT
public:
    explicit GetFaceHttp(QObject* parent = nullptr);

    void setPixmap(QPixmap* pixmap) { m_pixmap = pixmap; }
    void setItem(QListWidgetItem* item, const QString& userid);

Q_SIGNALS:
    void facesavedsig(QListWidgetItem* item, QString userid);

protected:
    bool processReply(const QByteArray& data) override;

private:
    QPixmap* m_pixmap = nullptr;
    QListWidgetItem* m_item = nullptr;
    QString m_userid;
};
