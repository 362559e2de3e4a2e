#pragma once

#include "routeserver.h"

#include <QByteArray>
#include <QColor>
#include <QList>

class BaseListWidget;
class QListWidgetItem;

// What the contact tests share: list answers as the web service gives them, faces of a
// known colour in the picture cache, and readings of a list's rows.
namespace ContactsFixture {

// A list answer with one entry per id; `face` is each entry's face address ("" for none).
QByteArray persons(const QList<qint64>& ids, const QByteArray& face = QByteArray());
QList<qint64> range(qint64 first, int count);
// A route under "/apps/veziror/".
RouteServer::Route route(const QByteArray& path, const QByteArray& body,
                         const QByteArray& query = QByteArray());
// A face of one colour in the picture cache under the id.
void storeFace(qint64 userId, const QColor& colour);

// The user ids of the rows, top to bottom (the description row reads as -1).
QList<qint64> ids(const BaseListWidget* list);
// The middle pixel of a row's face as shown, and the face's size.
QColor faceColour(const QListWidgetItem* row);
int faceSize(const QListWidgetItem* row);
bool isGrey(const QColor& colour);

} // namespace ContactsFixture
