#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSize>
#include <QString>

// Whole frames (length field first) of the message server's pushes, built with the program's
// own MsgFrame, in the numbers a hostile server sends them, and the pictures such a server
// serves.
namespace HostileFrames {

// "onlineStatusChanged" frames carrying `records` (user id, status), `perFrame` records in
// each frame, all frames back to back.
QByteArray presence(const QList<QPair<qint64, int>>& records, int perFrame = 1);
// `count` records that take `ids` in turn, each id alternating on-line (first) and off-line.
QList<QPair<qint64, int>> toggles(const QList<qint64>& ids, int count);
// The status each id has after toggles(ids, count).
QMap<qint64, int> lastStatuses(const QList<qint64>& ids, int count);

// One "newNotice" frame.
QByteArray notices(const QMap<int, int>& notices);

// One "newTalk" frame.
QByteArray talk(qint64 senderId, const QString& body, qint64 receiverId = 0);

// A frame whose length field is 0, then `next`, as one piece of bytes.
QByteArray emptyFrameThen(const QByteArray& next);

// A PNG that declares `size` but holds only `rows` rows of pixels: small on the wire, absurd
// once decoded.
QByteArray pictureBomb(const QSize& size = QSize(30000, 30000), int rows = 200);

} // namespace HostileFrames
