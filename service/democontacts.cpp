/*
 * Inserts `count` made-up users into the SQLite database at `databasePath` through a private named
 * connection, all inside one transaction. It ties each user to the demo account in turn, by index
 * modulo 4, as a recent contact, a two-way friend, an account demo follows, or a follower of demo.
 * addAll writes the rows and stops at the first failing statement. add opens the connection, then
 * commits or rolls back and removes the connection. Ids are fixed by index and every insert is
 * INSERT OR IGNORE, so rows that already exist are skipped.
 */
#include "democontacts.h"

#include "seeder.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
// Far above the seeded accounts, so the two never meet.
constexpr qint64 kFirstContactId = Seeder::kFirstUserId + 1000000;
// A connection name of its own, so the application's default connection is left untouched; add
// removes it again after every run.
const char kConnection[] = "kalvo-demo-contacts";

bool exec(QSqlDatabase& db, const QString& sql, const QVariantList& values, QString* error)
{
    return Seeder::exec(db, sql, values, error, "demo contacts");
}

bool addAll(QSqlDatabase& db, int count, QString* error)
{
    // The account the contacts are attached to, one past Seeder::kFirstUserId.
    const qint64 demo = Seeder::kFirstUserId + 1;
    // Older than every seeded relation, so the demo's own contacts stay first in each list.
    const qint64 base = QDateTime::currentMSecsSinceEpoch() - 30LL * 24 * 3600 * 1000;
    for (int i = 0; i < count; ++i) {
        const qint64 id = kFirstContactId + i;
        // Each later contact is one second older than the one before, e.g. i = 2 gives base - 2000
        // ms, so the lists keep index order by time.
        const qint64 since = base - qint64(i) * 1000;
        // A key no password derives: nobody signs in as a made-up contact.
        QByteArray key(32, '\0');
        // Eight 32-bit words fill all 32 bytes; the same random bytes serve as salt and key, with
        // one iteration.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), 8);
        // The id comes only from the index, so a rerun ignores existing users and a larger count
        // inserts only the new ids; gender alternates between 1 and 2.
        if (!exec(db,
                  QStringLiteral("INSERT OR IGNORE INTO users (id, name, nick, gender, address,"
                                 " status, pw_salt, pw_key, pw_iterations)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1)"),
                  {id, QStringLiteral("contact%1").arg(i + 1),
                   QStringLiteral("联系人%1").arg(i + 1), 1 + i % 2, QStringLiteral("杭州"),
                   QStringLiteral("第 %1 位联系人").arg(i + 1), key, key},
                  error))
            return false;
        bool ok = true;
        // Index modulo 4 picks the relation: 0 recent, 1 friend, 2 followed by demo, 3 fan; e.g. i
        // = 6 gives 2, so demo follows contact7.
        switch (i % 4) {
        case 0:
            ok = exec(db,
                      QStringLiteral("INSERT OR IGNORE INTO recents (owner, peer, last_time)"
                                     " VALUES (?, ?, ?)"),
                      {demo, id, since}, error);
            break;
        case 1: {
            const QString sql = QStringLiteral("INSERT OR IGNORE INTO friends"
                                               " (user_id, friend_id, since) VALUES (?, ?, ?)");
            // A friendship is stored in both directions; if the first insert fails, the second one
            // is skipped.
            ok = exec(db, sql, {demo, id, since}, error) && exec(db, sql, {id, demo, since}, error);
            break;
        }
        default: {
            const bool follows = i % 4 == 2; // demo follows them; otherwise a fan of demo
            ok = exec(db,
                      QStringLiteral("INSERT OR IGNORE INTO follows (follower, target, since)"
                                     " VALUES (?, ?, ?)"),
                      {follows ? demo : id, follows ? id : demo, since}, error);
            break;
        }
        }
        if (!ok)
            return false;
    }
    return true;
}
} // namespace

bool DemoContacts::add(const QString& databasePath, int count, QString* error)
{
    // Zero or a negative count succeeds without opening the database.
    if (count <= 0)
        return true;
    bool ok = false;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QString::fromLatin1(kConnection));
        db.setDatabaseName(databasePath);
        if (!db.open()) {
            *error = db.lastError().text();
        } else if (!db.transaction()) {
            *error = db.lastError().text();
        } else {
            ok = addAll(db, count, error);
            // A failure rolls back every row of this run; on success the commit's own result
            // decides.
            ok = ok ? db.commit() : (db.rollback(), false);
            // A message already set by a failing statement is kept; only a commit that failed
            // silently fills in the driver's error.
            if (!ok && error->isEmpty())
                *error = db.lastError().text();
        }
        db.close();
    }
    // Called after the block so that no QSqlDatabase handle to the connection is still alive when
    // it is removed.
    QSqlDatabase::removeDatabase(QString::fromLatin1(kConnection));
    return ok;
}
