#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// Fills a new database with the demo community: the accounts "demo" to "demo6" (password
// "demo123"), thirty fans of "demo" so that its fan list needs two pages, a series per
// city with three women whose photos it shows, and follows, friends and recent contacts
// among them all. "demo6" is a friend of everybody.
class Seeder
{
public:
    static constexpr qint64 kFirstUserId = 6000000000LL; // above 32 bits on purpose
    static constexpr const char* kDemoPassword = "demo123";

    // Runs inside the caller's transaction.
    static bool seed(QSqlDatabase& db, QString* error);
    // One statement with `values` bound in order; on failure `error` becomes
    // "<what>: <the database's text>".
    static bool exec(QSqlDatabase& db, const QString& sql, const QVariantList& values,
                     QString* error, const char* what);
};
