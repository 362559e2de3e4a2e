/*
 * Helpers for contact-list tests. They build JSON person arrays and test-server routes, store
 * coloured faces through FaceManager, and read a BaseListWidget back as ids, face colours and face
 * sizes.
 */
#include "contactsfixture.h"

#include "testpictures.h"

#include "baselistwidget.h"
#include "facemanager.h"

#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace ContactsFixture {

// One object per id, with fields derived from it, e.g. id 5 gives UserName "u5", NickName "n5" and
// LatestStatus "s5". face is inserted as is, so it must hold no quote. An empty list gives "[]".
QByteArray persons(const QList<qint64>& ids, const QByteArray& face)
{
    QByteArray out = "[";
    for (qint64 id : ids) {
        const QByteArray n = QByteArray::number(id);
        // Anything past the opening bracket means an object came before, so each object but the
        // first gets a comma.
        if (out.size() > 1)
            out += ',';
        out += R"({"UserID":)" + n + R"(,"UserName":"u)" + n + R"(","NickName":"n)" + n +
               R"(","Face":")" + face + R"(","Gender":1,"LatestStatus":"s)" + n + R"("})";
    }
    return out + "]";
}

// e.g. range(10, 3) gives 10, 11, 12; a count of zero or less gives an empty list.
QList<qint64> range(qint64 first, int count)
{
    QList<qint64> out;
    for (int i = 0; i < count; ++i)
        out.append(first + i);
    return out;
}

RouteServer::Route route(const QByteArray& path, const QByteArray& body, const QByteArray& query)
{
    RouteServer::Route r;
    r.path = "/apps/veziror/" + path;
    r.query = query;
    r.body = body;
    return r;
}

void storeFace(qint64 userId, const QColor& colour)
{
    FaceManager::instance()->saveFaceData(TestPictures::png(QSize(20, 20), colour),
                                          QString::number(userId));
}

QList<qint64> ids(const BaseListWidget* list)
{
    QList<qint64> out;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* row = list->item(i);
        // The description row reads as -1, so its position among the ids can be checked.
        out.append(row == list->descriptionRow() ? -1 : row->data(Qt::UserRole).toLongLong());
    }
    return out;
}

QColor faceColour(const QListWidgetItem* row)
{
    // Samples the centre pixel of the icon drawn at 40×40.
    const QImage image = row->icon().pixmap(QSize(40, 40)).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

int faceSize(const QListWidgetItem* row)
{
    return row->icon().actualSize(QSize(40, 40)).width();
}

bool isGrey(const QColor& colour)
{
    // Grey here means all three channels are equal.
    return colour.red() == colour.green() && colour.green() == colour.blue();
}

} // namespace ContactsFixture
