#pragma once

#include "records.h"

#include <QByteArray>
#include <QRecursiveMutex>
#include <QSqlDatabase>
#include <QStringList>

#include <optional>

// The service's one database. Qt Sql connections belong to the thread that opened them, so
// every thread gets its own connection to the same file; one lock serialises the work so
// that each operation (check, then write) is atomic.
class Store
{
public:
    enum class TokenKind { Auth = 0, Connect = 1 };

    enum class FollowResult { Done, NoSuchUser, Self, Already, NotFollowing, TooMany };

    static constexpr int kMaxFollows = 500;
    static constexpr int kTokensKeptPerUser = 16;
    static constexpr qint64 kTokenLifetimeSecs = 30LL * 24 * 3600;

    explicit Store(const QString& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Creates the schema and the demo data when the file is new.
    bool open(QString* error);
    bool seededThisRun() const { return m_seeded; }
    QString path() const { return m_path; }

    std::optional<UserRecord> userById(qint64 id);
    std::optional<UserRecord> userByName(const QString& name);
    // The account when the digest matches its password.
    std::optional<UserRecord> checkLogin(const QString& name, const QByteArray& clientDigest);

    // A new random token (hex); only its SHA-256 is stored.
    QString issueToken(qint64 userId, TokenKind kind);
    std::optional<qint64> userForToken(const QString& token, TokenKind kind);

    FollowResult follow(qint64 userId, qint64 targetId);
    FollowResult unfollow(qint64 userId, qint64 targetId);
    // 0 none, 1 the viewer follows the target, 2 the target follows the viewer, 3 both.
    int relation(qint64 viewerId, qint64 targetId);
    UserCounts counts(qint64 userId);

    QList<UserRecord> fans(qint64 userId, int offset, int limit);
    QList<UserRecord> concerns(qint64 userId, int offset, int limit);
    QList<UserRecord> friends(qint64 userId, int offset, int limit);
    QList<UserRecord> recents(qint64 userId, int offset, int limit);
    void touchRecent(qint64 ownerId, qint64 peerId, qint64 whenMsecs);

    QList<SeriesRecord> series();
    std::optional<SeriesRecord> seriesById(int id);
    QList<ModelRecord> models(int seriesId);

private:
    QSqlDatabase connection();
    bool createSchema(QSqlDatabase& db, QString* error);
    QList<UserRecord> userList(const QString& sql, qint64 userId, int offset, int limit);
    void pruneTokens(QSqlDatabase& db, qint64 userId, int kind);

    QString m_path;
    QRecursiveMutex m_mutex;
    QStringList m_connections;
    bool m_seeded = false;
};
