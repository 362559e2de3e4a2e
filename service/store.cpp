#include "store.h"

#include "passwordhasher.h"
#include "seeder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

namespace {
constexpr int kSchemaVersion = 2;

// talks.delivered
constexpr int kTalkWaiting = 0;
// A message is inserted as waiting (0), or as in flight (2) when it goes straight out. It becomes
// delivered (1) once acknowledged, and goes back to waiting if the send is abandoned.
constexpr int kTalkDelivered = 1;
// In-flight rows are turned back to waiting by open, so nothing sent but unacknowledged is lost
// across a restart.
constexpr int kTalkInFlight = 2;

// Added in version 2: chat messages and the notice counts kept for users off-line.
const char* const kTalkSchema[] = {
    "CREATE TABLE talks (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " sender INTEGER NOT NULL REFERENCES users(id),"
    " receiver INTEGER NOT NULL REFERENCES users(id), body TEXT NOT NULL,"
    " send_time INTEGER NOT NULL, delivered INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX talks_waiting ON talks (receiver, delivered, id)",
    "CREATE TABLE notices (user_id INTEGER NOT NULL REFERENCES users(id),"
    " kind INTEGER NOT NULL, count INTEGER NOT NULL, PRIMARY KEY (user_id, kind))",
};

// Seven columns in the order readUser reads them. Queries that add columns after these read the
// extras from index 7 onwards.
const char kUserColumns[] = "u.id, u.name, u.nick, u.real_name, u.gender, u.address, u.status";

// `first` is the index of the first user column, for queries that put the user columns somewhere
// other than the front.
UserRecord readUser(const QSqlQuery& q, int first = 0)
{
    UserRecord u;
    u.id = q.value(first).toLongLong();
    u.name = q.value(first + 1).toString();
    u.nick = q.value(first + 2).toString();
    u.realName = q.value(first + 3).toString();
    u.gender = q.value(first + 4).toInt();
    u.address = q.value(first + 5).toString();
    u.status = q.value(first + 6).toString();
    return u;
}

// Only this digest reaches the tokens table. Tokens are lowercase hex, so toLatin1 loses nothing.
QByteArray tokenDigest(const QString& token)
{
    return QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256);
}

// SQLite keeps text as UTF-8 and mends a lone surrogate on the way (it even swallows the
// next character). Such a body is kept as its UTF-16 code units instead, so it comes back
// exactly as it went in; any other body stays text.
QVariant storedBody(const QString& body)
{
    // Valid text is stored as a string, which SQLite keeps as UTF-8.
    if (body.isValidUtf16())
        return body;
    // Two bytes per UTF-16 unit, in the machine's byte order. For example, "a" followed by a lone
    // high surrogate gives a 4-byte blob.
    return QByteArray(reinterpret_cast<const char*>(body.utf16()), body.size() * 2);
}

QString loadedBody(const QVariant& value)
{
    // Only a blob marks a stored unit array; anything else is read back as ordinary text.
    if (value.typeId() != QMetaType::QByteArray)
        return value.toString();
    const QByteArray units = value.toByteArray();
    // size() / 2 turns the byte count back into a count of UTF-16 units.
    return QString(reinterpret_cast<const QChar*>(units.constData()), units.size() / 2);
}

// Runs an already prepared query and logs the failure under the label `what`, so callers only need
// the bool.
bool exec(QSqlQuery& q, const char* what)
{
    if (q.exec())
        return true;
    qWarning("store: %s failed: %s", what, qPrintable(q.lastError().text()));
    return false;
}
} // namespace

// Only records the path. No connection is made until open.
Store::Store(const QString& path)
    : m_path(path)
{
}

Store::~Store()
{
    // Removes every connection name this store created, across all threads.
    QMutexLocker lock(&m_mutex);
    // The threads that used these connections have ended by now.
    for (const QString& name : std::as_const(m_connections))
        QSqlDatabase::removeDatabase(name);
}

// A QSqlDatabase connection may only be used on the thread that made it. Keying the name by thread
// id gives each thread its own connection, made on first use and reused afterwards. A failed open
// is logged and the closed handle is still returned, so the caller's queries fail and report
// through exec.
QSqlDatabase Store::connection()
{
    // Called with the lock held.
    const QString name = QStringLiteral("kalvo-store-%1-%2")
                             .arg(quintptr(this), 0, 16)
                             .arg(quintptr(QThread::currentThreadId()), 0, 16);
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid() && db.isOpen())
            return db;
        // A thread that ended left its connection behind and a new one got its id.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        m_connections.removeAll(name);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(m_path);
    // A writer waits up to 5000 ms for another thread's connection to finish, instead of failing
    // at once with "database is locked".
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    m_connections.append(name);
    if (db.open()) {
        QSqlQuery q(db);
        // SQLite turns foreign-key checks off on each new connection, so every connection has to
        // switch them on.
        q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        // With the write-ahead log this still never corrupts the file; it spares a disk sync
        // per chat message.
        q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    } else {
        qWarning("store: cannot open %s: %s", qPrintable(m_path),
                 qPrintable(db.lastError().text()));
    }
    return db;
}

bool Store::open(QString* error)
{
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = connection();
    if (!db.isOpen()) {
        *error = QStringLiteral("cannot open database %1: %2").arg(m_path, db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    // Write-ahead logging is a setting kept in the file, so setting it once here covers every
    // later connection; the result is not checked.
    q.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    // A file that is not a SQLite database fails here, which gives the "not a database" message.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        *error = QStringLiteral("%1 is not a database: %2").arg(m_path, q.lastError().text());
        return false;
    }
    const int version = q.value(0).toInt();
    // The usual case on restart. No schema work is needed; only messages left in flight are put
    // back in the queue.
    if (version == kSchemaVersion) {
        // Whatever was on its way when the service last ended goes out again.
        q.prepare(QStringLiteral("UPDATE talks SET delivered = ? WHERE delivered = ?"));
        q.addBindValue(kTalkWaiting);
        q.addBindValue(kTalkInFlight);
        if (!q.exec()) {
            *error = QStringLiteral("%1: %2").arg(m_path, q.lastError().text());
            return false;
        }
        return true;
    }
    // A negative value, or one newer than kSchemaVersion, is refused so the file is never changed.
    if (version < 0 || version > kSchemaVersion) {
        *error = QStringLiteral("%1 has schema %2, this service knows %3")
                     .arg(m_path)
                     .arg(version)
                     .arg(kSchemaVersion);
        return false;
    }
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    // Version 0 is an empty or new file, which gets every table plus the demo data. Version 1 only
    // gets what migrate adds. All of it runs in one transaction.
    const bool ok = version == 0 ? createSchema(db, error) && Seeder::seed(db, error)
                                 : migrate(db, version, error);
    if (!ok) {
        db.rollback();
        return false;
    }
    QSqlQuery mark(db);
    // user_version is written inside the same transaction, so a failed commit leaves both the
    // tables and the old version number as they were.
    if (!mark.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)) ||
        !db.commit()) {
        *error = db.lastError().text();
        db.rollback();
        return false;
    }
    // True only on the run that created and seeded the file.
    m_seeded = version == 0;
    return true;
}

// Each block is guarded by the version that introduced it. For example, fromVersion 1 runs the
// version 2 statements; a later version would add its own guarded block after this one.
bool Store::migrate(QSqlDatabase& db, int fromVersion, QString* error)
{
    QSqlQuery q(db);
    if (fromVersion < 2) {
        for (const char* sql : kTalkSchema) {
            if (!q.exec(QString::fromLatin1(sql))) {
                *error = QStringLiteral("migration: %1").arg(q.lastError().text());
                return false;
            }
        }
    }
    return true;
}

// Creates the version 1 tables and then runs migrate from 1. So a new file ends up with the same
// schema as an upgraded one.
bool Store::createSchema(QSqlDatabase& db, QString* error)
{
    static const char* const statements[] = {
        "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,"
        " nick TEXT NOT NULL, real_name TEXT NOT NULL DEFAULT '',"
        " gender INTEGER NOT NULL DEFAULT 0, address TEXT NOT NULL DEFAULT '',"
        " status TEXT NOT NULL DEFAULT '', pw_salt BLOB NOT NULL, pw_key BLOB NOT NULL,"
        " pw_iterations INTEGER NOT NULL)",
        "CREATE TABLE follows (follower INTEGER NOT NULL REFERENCES users(id),"
        " target INTEGER NOT NULL REFERENCES users(id), since INTEGER NOT NULL,"
        " PRIMARY KEY (follower, target))",
        "CREATE INDEX follows_by_target ON follows (target, since)",
        "CREATE TABLE friends (user_id INTEGER NOT NULL REFERENCES users(id),"
        " friend_id INTEGER NOT NULL REFERENCES users(id), since INTEGER NOT NULL,"
        " PRIMARY KEY (user_id, friend_id))",
        "CREATE TABLE recents (owner INTEGER NOT NULL REFERENCES users(id),"
        " peer INTEGER NOT NULL REFERENCES users(id), last_time INTEGER NOT NULL,"
        " PRIMARY KEY (owner, peer))",
        "CREATE TABLE tokens (digest BLOB PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES"
        " users(id), kind INTEGER NOT NULL, created INTEGER NOT NULL)",
        "CREATE INDEX tokens_by_user ON tokens (user_id, kind, created)",
        "CREATE TABLE series (id INTEGER PRIMARY KEY, city TEXT NOT NULL, spots TEXT NOT NULL)",
        "CREATE TABLE models (user_id INTEGER PRIMARY KEY REFERENCES users(id),"
        " series_id INTEGER NOT NULL REFERENCES series(id), ord INTEGER NOT NULL,"
        " birthday TEXT, birthplace TEXT, constellation TEXT, height TEXT, job TEXT,"
        " medal TEXT)",
    };
    QSqlQuery q(db);
    for (const char* sql : statements) {
        if (!q.exec(QString::fromLatin1(sql))) {
            *error = QStringLiteral("schema: %1").arg(q.lastError().text());
            return false;
        }
    }
    // Without this call a new file would lack the talks and notices tables.
    return migrate(db, 1, error);
}

std::optional<UserRecord> Store::userById(qint64 id)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT %1 FROM users u WHERE u.id = ?").arg(kUserColumns));
    q.addBindValue(id);
    if (!exec(q, "userById") || !q.next())
        return std::nullopt;
    return readUser(q);
}

std::optional<UserRecord> Store::userByName(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT %1 FROM users u WHERE u.name = ?").arg(kUserColumns));
    q.addBindValue(name);
    if (!exec(q, "userByName") || !q.next())
        return std::nullopt;
    return readUser(q);
}

// The user columns are read at 0 to 6 and the password fields at 7 to 9, all in one query.
std::optional<UserRecord> Store::checkLogin(const QString& name, const QByteArray& clientDigest)
{
    std::optional<UserRecord> user;
    PasswordHasher::Stored stored;
    {
        QMutexLocker lock(&m_mutex);
        QSqlQuery q(connection());
        q.prepare(QStringLiteral("SELECT %1, u.pw_salt, u.pw_key, u.pw_iterations"
                                 " FROM users u WHERE u.name = ?")
                      .arg(kUserColumns));
        q.addBindValue(name);
        if (exec(q, "checkLogin") && q.next()) {
            user = readUser(q);
            stored.salt = q.value(7).toByteArray();
            stored.key = q.value(8).toByteArray();
            stored.iterations = q.value(9).toInt();
        }
    }
    // The key derivation runs outside the lock so that a login does not stall other requests.
    if (!user) {
        PasswordHasher::burnVerification(clientDigest);
        return std::nullopt;
    }
    if (!PasswordHasher::verify(clientDigest, stored))
        return std::nullopt;
    return user;
}

QString Store::issueToken(qint64 userId, TokenKind kind)
{
    QByteArray raw(32, '\0');
    // 32 bytes are filled as eight 32-bit words from the system generator. They hex-encode to the
    // 64 lowercase characters that userForToken and spendConnectToken accept.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()),
                                          int(raw.size() / sizeof(quint32)));
    const QString token = QString::fromLatin1(raw.toHex());

    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO tokens (digest, user_id, kind, created) VALUES (?, ?, ?, ?)"));
    q.addBindValue(tokenDigest(token));
    q.addBindValue(userId);
    q.addBindValue(int(kind));
    q.addBindValue(QDateTime::currentSecsSinceEpoch());
    // An empty string means the token was not stored.
    if (!exec(q, "issueToken"))
        return {};
    pruneTokens(db, userId, int(kind));
    return token;
}

// Runs with the lock held by the caller. It first deletes expired tokens of every user, then keeps
// only the newest kTokensKeptPerUser of this user and kind. rowid breaks ties between tokens made
// in the same second, so the newest inserted survives.
void Store::pruneTokens(QSqlDatabase& db, qint64 userId, int kind)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM tokens WHERE created < ?"));
    q.addBindValue(QDateTime::currentSecsSinceEpoch() - kTokenLifetimeSecs);
    exec(q, "pruneTokens(expired)");
    q.prepare(QStringLiteral("DELETE FROM tokens WHERE user_id = ? AND kind = ? AND digest NOT IN"
                             " (SELECT digest FROM tokens WHERE user_id = ? AND kind = ?"
                             "  ORDER BY created DESC, rowid DESC LIMIT ?)"));
    q.addBindValue(userId);
    q.addBindValue(kind);
    q.addBindValue(userId);
    q.addBindValue(kind);
    q.addBindValue(kTokensKeptPerUser);
    exec(q, "pruneTokens(surplus)");
}

std::optional<qint64> Store::userForToken(const QString& token, TokenKind kind)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    // Malformed input is rejected before any hashing or database work.
    if (!hex.match(token).hasMatch())
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(connection());
    q.prepare(QStringLiteral(
        "SELECT user_id FROM tokens WHERE digest = ? AND kind = ? AND created >= ?"));
    q.addBindValue(tokenDigest(token));
    q.addBindValue(int(kind));
    // The lifetime is applied in the query itself, so an expired token finds no row even before
    // pruning removes it.
    q.addBindValue(QDateTime::currentSecsSinceEpoch() - kTokenLifetimeSecs);
    if (!exec(q, "userForToken") || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

// Makes a connect token single-use. Once the digest is found, its row is deleted even when the
// token turns out to be too old, so a token is never returned twice.
std::optional<qint64> Store::spendConnectToken(const QString& token)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex.match(token).hasMatch())
        return std::nullopt;
    const QByteArray digest = tokenDigest(token);
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT user_id, created FROM tokens WHERE digest = ? AND kind = ?"));
    q.addBindValue(digest);
    q.addBindValue(int(TokenKind::Connect));
    if (!exec(q, "spendConnectToken") || !q.next())
        return std::nullopt;
    const qint64 userId = q.value(0).toLongLong();
    const qint64 created = q.value(1).toLongLong();
    // Releases the SELECT before the DELETE runs on the same connection.
    q.finish();
    QSqlQuery spend(db);
    spend.prepare(QStringLiteral("DELETE FROM tokens WHERE digest = ?"));
    spend.addBindValue(digest);
    if (!exec(spend, "spendConnectToken(delete)"))
        return std::nullopt;
    // The age limit here is kConnectTokenLifetimeSecs, not the general kTokenLifetimeSecs.
    if (created < QDateTime::currentSecsSinceEpoch() - kConnectTokenLifetimeSecs)
        return std::nullopt;
    return userId;
}

// The checks run in a fixed order: the target exists, the follow is not already there, and the
// user is under kMaxFollows. The first that fails decides the result. A failed query is reported
// as NoSuchUser.
Store::FollowResult Store::follow(qint64 userId, qint64 targetId, bool* becameFriends)
{
    if (becameFriends)
        *becameFriends = false;
    if (userId == targetId)
        return FollowResult::Self;
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT"
                             " (SELECT COUNT(*) FROM users WHERE id = ?),"
                             " (SELECT COUNT(*) FROM follows WHERE follower = ? AND target = ?),"
                             " (SELECT COUNT(*) FROM follows WHERE follower = ?)"));
    q.addBindValue(targetId);
    q.addBindValue(userId);
    q.addBindValue(targetId);
    q.addBindValue(userId);
    if (!exec(q, "follow(check)") || !q.next())
        return FollowResult::NoSuchUser;
    if (q.value(0).toInt() == 0)
        return FollowResult::NoSuchUser;
    if (q.value(1).toInt() != 0)
        return FollowResult::Already;
    if (q.value(2).toInt() >= kMaxFollows)
        return FollowResult::TooMany;
    QSqlQuery insert(db);
    insert.prepare(
        QStringLiteral("INSERT INTO follows (follower, target, since) VALUES (?, ?, ?)"));
    insert.addBindValue(userId);
    insert.addBindValue(targetId);
    // Follow and friend times are in milliseconds, while token times are in seconds.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    insert.addBindValue(now);
    if (!exec(insert, "follow"))
        return FollowResult::NoSuchUser;

    QSqlQuery mutual(db);
    mutual.prepare(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM follows WHERE follower = ? AND target = ?),"
                       " (SELECT COUNT(*) FROM friends WHERE user_id = ? AND friend_id = ?)"));
    mutual.addBindValue(targetId);
    mutual.addBindValue(userId);
    mutual.addBindValue(userId);
    mutual.addBindValue(targetId);
    // A friendship starts only when the target already follows back and no friend row exists yet.
    // It is stored as two rows, one per direction, with the same time.
    if (exec(mutual, "follow(mutual)") && mutual.next() && mutual.value(0).toInt() != 0 &&
        mutual.value(1).toInt() == 0) {
        QSqlQuery befriend(db);
        befriend.prepare(QStringLiteral("INSERT OR IGNORE INTO friends (user_id, friend_id, since) "
                                        "VALUES (?, ?, ?), (?, ?, ?)"));
        for (const qint64 v : {userId, targetId, now, targetId, userId, now})
            befriend.addBindValue(v);
        if (exec(befriend, "follow(befriend)") && becameFriends)
            *becameFriends = true;
    }
    return FollowResult::Done;
}

// Deleting the follow also deletes any friendship in both directions, inside one transaction.
// NotFollowing means there was no follow row, and nothing changes.
Store::FollowResult Store::unfollow(qint64 userId, qint64 targetId, bool* endedFriendship)
{
    if (endedFriendship)
        *endedFriendship = false;
    if (userId == targetId)
        return FollowResult::Self;
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = connection();
    QSqlQuery exists(db);
    exists.prepare(QStringLiteral("SELECT COUNT(*) FROM users WHERE id = ?"));
    exists.addBindValue(targetId);
    if (!exec(exists, "unfollow(check)") || !exists.next() || exists.value(0).toInt() == 0)
        return FollowResult::NoSuchUser;
    // Releases the check query before the transaction begins.
    exists.finish();
    // The follow and the friendship go together or not at all.
    if (!db.transaction())
        return FollowResult::NoSuchUser;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM follows WHERE follower = ? AND target = ?"));
    q.addBindValue(userId);
    q.addBindValue(targetId);
    if (!exec(q, "unfollow")) {
        db.rollback();
        return FollowResult::NoSuchUser;
    }
    if (q.numRowsAffected() == 0) {
        db.rollback();
        return FollowResult::NotFollowing;
    }
    QSqlQuery unfriend(db);
    unfriend.prepare(QStringLiteral("DELETE FROM friends WHERE (user_id = ? AND friend_id = ?)"
                                    " OR (user_id = ? AND friend_id = ?)"));
    for (const qint64 v : {userId, targetId, targetId, userId})
        unfriend.addBindValue(v);
    if (!exec(unfriend, "unfollow(unfriend)")) {
        db.rollback();
        return FollowResult::NoSuchUser;
    }
    const bool unfriended = unfriend.numRowsAffected() > 0;
    if (!db.commit()) {
        db.rollback();
        return FollowResult::NoSuchUser;
    }
    // Set only after a successful commit, so a rolled-back unfollow never reports an ended
    // friendship.
    if (endedFriendship)
        *endedFriendship = unfriended;
    return FollowResult::Done;
}

// Bit 1 means the viewer follows the target, and bit 2 means the target follows the viewer. So 3
// is mutual and 0 is neither, or a failed query.
int Store::relation(qint64 viewerId, qint64 targetId)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT"
                             " (SELECT COUNT(*) FROM follows WHERE follower = ? AND target = ?),"
                             " (SELECT COUNT(*) FROM follows WHERE follower = ? AND target = ?)"));
    q.addBindValue(viewerId);
    q.addBindValue(targetId);
    q.addBindValue(targetId);
    q.addBindValue(viewerId);
    if (!exec(q, "relation") || !q.next())
        return 0;
    return (q.value(0).toInt() ? 1 : 0) | (q.value(1).toInt() ? 2 : 0);
}

// fans counts followers, concerns counts follows made, and friends counts this user's friend rows.
// Each stays 0 if the query fails.
UserCounts Store::counts(qint64 userId)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT"
                             " (SELECT COUNT(*) FROM follows WHERE target = ?),"
                             " (SELECT COUNT(*) FROM follows WHERE follower = ?),"
                             " (SELECT COUNT(*) FROM friends WHERE user_id = ?)"));
    q.addBindValue(userId);
    q.addBindValue(userId);
    q.addBindValue(userId);
    UserCounts c;
    if (exec(q, "counts") && q.next()) {
        c.fans = q.value(0).toInt();
        c.concerns = q.value(1).toInt();
        c.friends = q.value(2).toInt();
    }
    return c;
}

// `sql` needs a %1 for the user columns and three placeholders in the order user id, LIMIT,
// OFFSET, matching the binds below.
QList<UserRecord> Store::userList(const QString& sql, qint64 userId, int offset, int limit)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(connection());
    q.prepare(sql.arg(kUserColumns));
    q.addBindValue(userId);
    q.addBindValue(limit);
    q.addBindValue(offset);
    QList<UserRecord> users;
    if (!exec(q, "userList"))
        return users;
    while (q.next())
        users.append(readUser(q));
    return users;
}

// Each list has a total order (time, then id) so that pages never repeat or skip anyone.
QList<UserRecord> Store::fans(qint64 userId, int offset, int limit)
{
    return userList(QStringLiteral("SELECT %1 FROM follows f JOIN users u ON u.id = f.follower"
                                   " WHERE f.target = ? ORDER BY f.since DESC, u.id"
                                   " LIMIT ? OFFSET ?"),
                    userId, offset, limit);
}

QList<UserRecord> Store::concerns(qint64 userId, int offset, int limit)
{
    return userList(QStringLiteral("SELECT %1 FROM follows f JOIN users u ON u.id = f.target"
                                   " WHERE f.follower = ? ORDER BY f.since DESC, u.id"
                                   " LIMIT ? OFFSET ?"),
                    userId, offset, limit);
}

QList<UserRecord> Store::friends(qint64 userId, int offset, int limit)
{
    return userList(QStringLiteral("SELECT %1 FROM friends f JOIN users u ON u.id = f.friend_id"
                                   " WHERE f.user_id = ? ORDER BY f.since DESC, u.id"
                                   " LIMIT ? OFFSET ?"),
                    userId, offset, limit);
}

QList<UserRecord> Store::recents(qint64 userId, int offset, int limit)
{
    return userList(QStringLiteral("SELECT %1 FROM recents r JOIN users u ON u.id = r.peer"
                                   " WHERE r.owner = ? ORDER BY r.last_time DESC, u.id"
                                   " LIMIT ? OFFSET ?"),
                    userId, offset, limit);
}

// MAX keeps last_time from moving backwards when an older message is recorded after a newer one.
void Store::touchRecent(qint64 ownerId, qint64 peerId, qint64 whenMsecs)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("INSERT INTO recents (owner, peer, last_time) VALUES (?, ?, ?)"
                             " ON CONFLICT (owner, peer) DO UPDATE SET last_time ="
                             " MAX(last_time, excluded.last_time)"));
    q.addBindValue(ownerId);
    q.addBindValue(peerId);
    q.addBindValue(whenMsecs);
    exec(q, "touchRecent");
}

QList<qint64> Store::contactsOf(qint64 userId)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(connection());
    // One named placeholder is bound once and used six times. UNION drops duplicates, so each
    // contact appears once, however many ways they are linked.
    q.prepare(QStringLiteral("SELECT target FROM follows WHERE follower = :u"
                             " UNION SELECT follower FROM follows WHERE target = :u"
                             " UNION SELECT friend_id FROM friends WHERE user_id = :u"
                             " UNION SELECT user_id FROM friends WHERE friend_id = :u"
                             " UNION SELECT peer FROM recents WHERE owner = :u"
                             " UNION SELECT owner FROM recents WHERE peer = :u"));
    q.bindValue(QStringLiteral(":u"), userId);
    QList<qint64> ids;
    if (!exec(q, "contactsOf"))
        return ids;
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        // Excludes the user from their own contacts, in case a self-link row exists.
        if (id != userId)
            ids.append(id);
    }
    return ids;
}

// The message and both recent entries are written in one transaction. An id of 0 tells the caller
// nothing was saved. inFlight stores the message as already being sent instead of waiting.
TalkRecord Store::addTalk(qint64 senderId, qint64 receiverId, const QString& body, qint64 sendTime,
                          bool inFlight)
{
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = connection();
    if (!db.transaction())
        return TalkRecord();
    TalkRecord talk = insertTalk(senderId, receiverId, body, sendTime, inFlight);
    if (talk.id == 0) {
        db.rollback();
        return talk;
    }
    touchRecent(senderId, receiverId, sendTime);
    touchRecent(receiverId, senderId, sendTime);
    if (!db.commit()) {
        db.rollback();
        talk.id = 0;
    }
    return talk;
}

TalkRecord Store::insertTalk(qint64 senderId, qint64 receiverId, const QString& body,
                             qint64 sendTime, bool inFlight)
{
    TalkRecord talk;
    talk.senderId = senderId;
    talk.receiverId = receiverId;
    talk.body = body;
    talk.sendTime = sendTime;
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("INSERT INTO talks (sender, receiver, body, send_time, delivered)"
                             " VALUES (?, ?, ?, ?, ?)"));
    q.addBindValue(senderId);
    q.addBindValue(receiverId);
    q.addBindValue(storedBody(body));
    q.addBindValue(sendTime);
    q.addBindValue(inFlight ? kTalkInFlight : kTalkWaiting);
    if (exec(q, "insertTalk"))
        talk.id = q.lastInsertId().toLongLong();
    return talk;
}

// Marks both users as recent contacts of each other in one transaction.
void Store::touchRecents(qint64 userId, qint64 peerId, qint64 whenMsecs)
{
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = connection();
    db.transaction();
    touchRecent(userId, peerId, whenMsecs);
    touchRecent(peerId, userId, whenMsecs);
    db.commit();
}

// Only waiting messages, oldest first by id, at most `limit` of them. In-flight messages are left
// out, so they are not sent twice.
QList<TalkRecord> Store::undeliveredTalks(qint64 receiverId, int limit)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT id, sender, receiver, body, send_time FROM talks"
                             " WHERE receiver = ? AND delivered = ? ORDER BY id LIMIT ?"));
    q.addBindValue(receiverId);
    q.addBindValue(kTalkWaiting);
    q.addBindValue(limit);
    QList<TalkRecord> list;
    if (!exec(q, "undeliveredTalks"))
        return list;
    while (q.next()) {
        TalkRecord t;
        t.id = q.value(0).toLongLong();
        t.senderId = q.value(1).toLongLong();
        t.receiverId = q.value(2).toLongLong();
        t.body = loadedBody(q.value(3));
        t.sendTime = q.value(4).toLongLong();
        list.append(t);
    }
    return list;
}

// Counts both waiting and in-flight messages, since neither has been acknowledged yet.
int Store::undeliveredCount(qint64 receiverId)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(connection());
    // Counted in the (receiver, delivered, id) index alone.
    q.prepare(
        QStringLiteral("SELECT COUNT(*) FROM talks WHERE receiver = ? AND delivered IN (?, ?)"));
    q.addBindValue(receiverId);
    q.addBindValue(kTalkWaiting);
    q.addBindValue(kTalkInFlight);
    if (!exec(q, "undeliveredCount") || !q.next())
        return 0;
    return q.value(0).toInt();
}

void Store::markInFlight(const QList<qint64>& talkIds)
{
    // Only waiting messages move to in flight, so a delivered message is never set back.
    setTalkState(talkIds, kTalkInFlight, kTalkWaiting);
}

void Store::markDelivered(const QList<qint64>& talkIds)
{
    // Unconditional: any message in the list becomes delivered, whatever its state.
    setTalkState(talkIds, kTalkDelivered);
}

void Store::markWaiting(const QList<qint64>& talkIds)
{
    // Only in-flight messages go back to waiting, so one acknowledged in the meantime stays
    // delivered.
    setTalkState(talkIds, kTalkWaiting, kTalkInFlight);
}

// A negative onlyFrom updates the rows whatever their state; otherwise only rows currently in
// onlyFrom change. One prepared statement is rebound for each id inside one transaction, and an
// empty list returns before any locking.
void Store::setTalkState(const QList<qint64>& talkIds, int state, int onlyFrom)
{
    if (talkIds.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = connection();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(onlyFrom < 0 ? QStringLiteral("UPDATE talks SET delivered = ? WHERE id = ?")
                           : QStringLiteral(
                                 "UPDATE talks SET delivered = ? WHERE id = ? AND delivered = ?"));
    for (const qint64 id : talkIds) {
        q.bindValue(0, state);
        q.bindValue(1, id);
        if (onlyFrom >= 0)
            q.bindValue(2, onlyFrom);
        exec(q, "setTalkState");
    }
    db.commit();
}

void Store::addNotices(qint64 userId, const QMap<int, int>& counts)
{
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = connection();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO notices (user_id, kind, count) VALUES (?, ?, ?)"
                             " ON CONFLICT (user_id, kind) DO UPDATE SET count ="
                             " MIN(count + excluded.count, 2147483647)"));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        q.bindValue(0, userId);
        q.bindValue(1, it.key());
        q.bindValue(2, it.value());
        exec(q, "addNotices");
    }
    db.commit();
}

// Returns the counts, ordered by kind, and then deletes them, so each count is handed out once. A
// failed read returns an empty map and deletes nothing.
QMap<int, int> Store::takeNotices(qint64 userId)
{
    QMutexLocker lock(&m_mutex);
    QSqlDatabase db = connection();
    QMap<int, int> counts;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT kind, count FROM notices WHERE user_id = ? ORDER BY kind"));
    q.addBindValue(userId);
    if (!exec(q, "takeNotices"))
        return counts;
    while (q.next())
        counts.insert(q.value(0).toInt(), q.value(1).toInt());
    // Releases the SELECT before the DELETE on the same connection.
    q.finish();
    QSqlQuery clear(db);
    clear.prepare(QStringLiteral("DELETE FROM notices WHERE user_id = ?"));
    clear.addBindValue(userId);
    exec(clear, "takeNotices(clear)");
    return counts;
}

QList<SeriesRecord> Store::series()
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT id, city, spots FROM series ORDER BY id"));
    QList<SeriesRecord> list;
    if (!exec(q, "series"))
        return list;
    while (q.next()) {
        SeriesRecord s;
        s.id = q.value(0).toInt();
        s.city = q.value(1).toString();
        // Spots are stored one per line, and empty lines are dropped.
        s.spots = q.value(2).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        list.append(s);
    }
    return list;
}

// Loads every series and scans it, which is one query whatever the id.
std::optional<SeriesRecord> Store::seriesById(int id)
{
    for (const SeriesRecord& s : series()) {
        if (s.id == id)
            return s;
    }
    return std::nullopt;
}

// The model's own columns follow the seven user columns, so they are read from index 7. ord sets
// the order within a series.
QList<ModelRecord> Store::models(int seriesId)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT %1, m.series_id, m.birthday, m.birthplace, m.constellation,"
                             " m.height, m.job, m.medal FROM models m JOIN users u"
                             " ON u.id = m.user_id WHERE m.series_id = ? ORDER BY m.ord")
                  .arg(kUserColumns));
    q.addBindValue(seriesId);
    QList<ModelRecord> list;
    if (!exec(q, "models"))
        return list;
    while (q.next()) {
        ModelRecord m;
        m.user = readUser(q);
        m.seriesId = q.value(7).toInt();
        m.birthday = q.value(8).toString();
        m.birthplace = q.value(9).toString();
        m.constellation = q.value(10).toString();
        m.height = q.value(11).toString();
        m.job = q.value(12).toString();
        m.medal = q.value(13).toString();
        list.append(m);
    }
    return list;
}
