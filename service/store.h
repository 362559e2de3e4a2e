#pragma once

#include "records.h"
#include "talkrecord.h"

#include <QByteArray>
#include <QMap>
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
    // A connect token is fetched right before the message connection opens.
    static constexpr qint64 kConnectTokenLifetimeSecs = 10LL * 60;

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
    // The account of a connect token no older than kConnectTokenLifetimeSecs. The token is
    // spent by the call, valid or not, so a captured one opens no second connection.
    std::optional<qint64> spendConnectToken(const QString& token);

    // A follow that makes the follows mutual also makes the two friends (*becameFriends).
    FollowResult follow(qint64 userId, qint64 targetId, bool* becameFriends = nullptr);
    // Ending a follow also ends the friendship of the two, both ways (*endedFriendship).
    FollowResult unfollow(qint64 userId, qint64 targetId, bool* endedFriendship = nullptr);
    // 0 none, 1 the viewer follows the target, 2 the target follows the viewer, 3 both.
    int relation(qint64 viewerId, qint64 targetId);
    UserCounts counts(qint64 userId);

    QList<UserRecord> fans(qint64 userId, int offset, int limit);
    QList<UserRecord> concerns(qint64 userId, int offset, int limit);
    QList<UserRecord> friends(qint64 userId, int offset, int limit);
    QList<UserRecord> recents(qint64 userId, int offset, int limit);
    void touchRecent(qint64 ownerId, qint64 peerId, qint64 whenMsecs);
    // Everyone linked to the user by a follow, a friendship or a recent talk, either way:
    // the people whose lists show the user, and whom the user's lists show.
    QList<qint64> contactsOf(qint64 userId);

    // A chat message, kept whether or not it goes out at once (`inFlight`: it is being pushed
    // now); both sides become each other's recent contact. Id 0 when it could not be stored.
    // A message is waiting, in flight (written, not yet acknowledged by the receiver's side)
    // or delivered; one still in flight when the service ended waits again.
    TalkRecord addTalk(qint64 senderId, qint64 receiverId, const QString& body, qint64 sendTime,
                       bool inFlight);
    // The message's row alone, committed at once: the part a live push must wait for.
    TalkRecord insertTalk(qint64 senderId, qint64 receiverId, const QString& body, qint64 sendTime,
                          bool inFlight);
    // Both become each other's recent contact.
    void touchRecents(qint64 userId, qint64 peerId, qint64 whenMsecs);
    // The waiting ones, oldest first.
    QList<TalkRecord> undeliveredTalks(qint64 receiverId, int limit);
    // The receiver's messages not yet delivered: waiting or in flight.
    int undeliveredCount(qint64 receiverId);
    // Waiting messages go in flight; one acknowledged meanwhile stays delivered.
    void markInFlight(const QList<qint64>& talkIds);
    void markDelivered(const QList<qint64>& talkIds);
    // In-flight messages whose bytes were never acknowledged wait again.
    void markWaiting(const QList<qint64>& talkIds);

    // Notice counts (kind to count) kept for a user who is not on-line, summed per kind.
    void addNotices(qint64 userId, const QMap<int, int>& counts);
    QMap<int, int> takeNotices(qint64 userId);

    QList<SeriesRecord> series();
    std::optional<SeriesRecord> seriesById(int id);
    QList<ModelRecord> models(int seriesId);

private:
    QSqlDatabase connection();
    bool createSchema(QSqlDatabase& db, QString* error);
    bool migrate(QSqlDatabase& db, int fromVersion, QString* error);
    QList<UserRecord> userList(const QString& sql, qint64 userId, int offset, int limit);
    void pruneTokens(QSqlDatabase& db, qint64 userId, int kind);
    void setTalkState(const QList<qint64>& talkIds, int state, int onlyFrom = -1);

    QString m_path;
    QRecursiveMutex m_mutex;
    QStringList m_connections;
    bool m_seeded = false;
};
