#pragma once

#include <QList>
#include <QString>

// Rows of the service's database as the routes and the picture factory see them.

struct UserRecord
{
    qint64 id = 0;
    QString name;
    QString nick;
    QString realName;
    int gender = 0; // 1 male, 2 female, 0 not told
    QString address;
    QString status;
};

struct SeriesRecord
{
    int id = 0;
    QString city;
    QList<QString> spots; // where in the city the photos are taken
};

// A woman whose photos a series shows; she is an ordinary account as well.
struct ModelRecord
{
    UserRecord user;
    int seriesId = 0;
    QString birthday;
    QString birthplace;
    QString constellation;
    QString height;
    QString job;
    QString medal;
};

struct UserCounts
{
    int fans = 0;
    int concerns = 0;
    int friends = 0;
};
