#pragma once

#include <QList>
#include <QMetaType>
#include <QtGlobal>

// One contact's presence as the server last said it in a batch: status 1 is on-line, any
// other value not; `from` is the server's own code, passed on.
struct PresenceChange
{
    qint64 userid = 0;
    int from = 0;
    int status = 0;

    friend bool operator==(const PresenceChange& a, const PresenceChange& b)
    {
        return a.userid == b.userid && a.from == b.from && a.status == b.status;
    }
};

Q_DECLARE_METATYPE(PresenceChange)
