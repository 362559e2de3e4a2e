#include "msgserver.h"

#include "msgconnection.h"
#include "msgwire.h"
#include "store.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <limits>

namespace {
constexpr int kMaxTokenBytes = 128;
constexpr int kReplyExcerpt = 30;

// A slice, queued on top of what may not go out yet, never fills a connection's output up to
// the cap that closes it: a slow reader gets its backlog late, never cut off.
constexpr qint64 kMaxNewTalkFrameBytes = 6LL * TalkLimits::kMaxTalkBodyBytes + 1024;
static_assert(MsgServer::kBacklogResumeBytes + MsgServer::kBacklogBatch * kMaxNewTalkFrameBytes <
                  MsgConnection::kMaxUnsentBytes,
              "a backlog slice must fit a connection's unsent output");

// Peer-chosen command names go to the log only as printable ASCII, shortened.
QByteArray printable(const QByteArray& name)
{
    QByteArray out = name.left(32);
    for (char& c : out) {
        if (c < 0x20 || c > 0x7e)
            c = '?';
    }
    return out;
}
} // namespace

MsgServer::MsgServer(Store& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &MsgServer::acceptPending);
    if (const std::optional<UserRecord> reply = m_store.userByName(QLatin1String(kReplyAccount))) {
        m_replyAccountId = reply->id;
        m_present.insert(reply->id);
    }
    // Fault injection for the tests: the process dies between a message's store and push.
    m_killAfterStore = qEnvironmentVariableIsSet("KALVO_SERVICE_KILL_AFTER_STORE");
}

MsgServer::~MsgServer()
{
    close();
}

bool MsgServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    m_closing = false;
    // The system's maximum (the kernel caps it): bursts of sign-ins are queued, not reset.
    m_server->setListenBacklogSize(std::numeric_limits<int>::max());
    if (m_server->listen(address, port))
        return true;
    *error = QStringLiteral("message port %1: %2").arg(port).arg(m_server->errorString());
    return false;
}

quint16 MsgServer::port() const
{
    return m_server->serverPort();
}

void MsgServer::close()
{
    m_closing = true;
    m_server->close();
    const QSet<MsgConnection*> all = m_connections;
    m_connections.clear();
    m_unauthenticated.clear();
    m_online.clear();
    m_backlogDue.clear();
    // Messages still in flight wait for the next sign-in.
    for (MsgConnection* connection : all) {
        disconnect(connection, nullptr, this, nullptr);
        m_store.markWaiting(connection->takeUnacknowledged());
    }
    qDeleteAll(all);
}

void MsgServer::acceptPending()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (!m_closing && m_unauthenticated.size() >= kMaxUnauthenticated) {
            MsgConnection* oldest = m_unauthenticated.takeFirst();
            qInfo("msg %s: not signed in while others wait, closing", qPrintable(oldest->peer()));
            oldest->abortNow();
        }
        // Connections on their way out (pushed out just now) make room already.
        if (m_closing || m_online.size() + m_unauthenticated.size() >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection =
            new MsgConnection(socket, &m_unfinishedFrameBytes, kMaxUnfinishedFrameBytes, this);
        m_unauthenticated.append(connection);
        connect(connection, &MsgConnection::frameReceived, this, &MsgServer::onFrame);
        connect(connection, &MsgConnection::talksAcknowledged, this,
                &MsgServer::onTalksAcknowledged);
        connect(connection, &MsgConnection::outputWritten, this, &MsgServer::onOutputWritten);
        connect(connection, &MsgConnection::closed, this, &MsgServer::onClosed);
        m_connections.insert(connection);
    }
}

void MsgServer::onFrame(MsgConnection* connection, const QByteArray& command,
                        const QByteArray& content)
{
    if (command == "auth") {
        handleAuth(connection, content);
        return;
    }
    if (!connection->isAuthed()) {
        if (command != "logout")
            qInfo("msg %s: \"%s\" before sign-in, closing", qPrintable(connection->peer()),
                  printable(command).constData());
        connection->closeGracefully();
        return;
    }
    if (command == "time") {
        connection->send("time", MsgWire::int64(QDateTime::currentMSecsSinceEpoch()));
    } else if (command == "listOnline") {
        handleListOnline(connection);
    } else if (command == "sendTalk") {
        handleTalk(connection, content);
    } else if (command == "logout") {
        connection->closeGracefully();
    } else {
        // Newer clients may know more commands; nothing to answer.
        qInfo("msg %s: unknown command \"%s\" ignored", qPrintable(connection->peer()),
              printable(command).constData());
    }
}

void MsgServer::handleAuth(MsgConnection* connection, const QByteArray& content)
{
    std::optional<qint64> user;
    // A connection signs in once; the token is never logged.
    if (!connection->isAuthed() && content.size() <= kMaxTokenBytes)
        user = m_store.spendConnectToken(QString::fromLatin1(content));
    if (!user) {
        qInfo("msg %s: sign-in refused", qPrintable(connection->peer()));
        connection->send("auth", "fail");
        connection->closeGracefully();
        return;
    }
    MsgConnection* older = m_online.value(*user);
    m_unauthenticated.removeOne(connection);
    connection->setUser(*user);
    m_online.insert(*user, connection);
    qInfo("msg %s: signed in as %lld", qPrintable(connection->peer()), *user);
    if (older) {
        // Still on-line, from the new place: contacts hear nothing (onClosed sees that
        // the account now has another connection).
        older->send("forcedOffline");
        older->closeGracefully();
        m_backlogDue.remove(older);
    }
    connection->send("auth", "ok");
    // Contacts hear of a change only: not for a new place, nor for an account on-line anyway.
    if (!older && !m_present.contains(*user))
        broadcastPresence(*user, MsgWire::kOnline);
    m_backlogDue.insert(connection, Backlog::Due);
    QTimer::singleShot(kBacklogDelayMs, connection,
                       [this, connection] { sendBacklog(connection); });
}

void MsgServer::handleListOnline(MsgConnection* connection)
{
    connection->send("listOnline", MsgWire::onlineRecords(onlineContacts(connection->userId())));
    sendBacklog(connection);
}

void MsgServer::handleTalk(MsgConnection* connection, const QByteArray& content)
{
    const qint64 sender = connection->userId();
    std::optional<MsgWire::Talk> talk;
    if (content.size() <= kMaxTalkBytes)
        talk = MsgWire::parseTalk(content);
    char result = kTalkRefused;
    if (talk && talk->to != sender && talk->body.toUtf8().size() <= TalkLimits::kMaxTalkBodyBytes &&
        userExists(talk->to))
        result = deliverTalk(sender, talk->to, talk->body);
    connection->send("sendTalk", QByteArray(1, result));
    if (result == kTalkRefused || !m_replyAccountId || talk->to != *m_replyAccountId)
        return;
    // After the sender has its result, as if somebody had typed it.
    const qint64 replier = *m_replyAccountId;
    const QString reply = replyText(talk->body);
    QTimer::singleShot(0, this, [this, replier, sender, reply] {
        if (!m_closing)
            deliverTalk(replier, sender, reply);
    });
}

char MsgServer::deliverTalk(qint64 senderId, qint64 receiverId, const QString& body)
{
    MsgConnection* live = m_online.value(receiverId);
    // While the receiver's kept messages are still to come, a new one queues behind them.
    const bool now = live && !live->isClosing() && !m_backlogDue.contains(live);
    // Messages are stored on this thread only, so the count still holds at the insert.
    if (m_store.undeliveredCount(receiverId) >= kMaxWaitingTalks)
        return kTalkRefused;
    // The row first: a message is never out without it. The recent contacts can follow the
    // push.
    const TalkRecord stored =
        m_store.insertTalk(senderId, receiverId, body, QDateTime::currentMSecsSinceEpoch(), now);
    if (stored.id == 0)
        return kTalkRefused;
    if (m_killAfterStore)
        ::raise(SIGKILL);
    const bool pushed = now && live->sendTalk(stored.id, MsgWire::talkObject(stored));
    if (now && !pushed)
        m_store.markWaiting({stored.id});
    m_store.touchRecents(senderId, receiverId, stored.sendTime);
    return pushed ? kTalkDelivered : kTalkKept;
}

void MsgServer::sendBacklog(MsgConnection* connection)
{
    const auto due = m_backlogDue.constFind(connection);
    if (due == m_backlogDue.cend() || *due != Backlog::Due)
        return;
    if (connection->isClosing()) {
        m_backlogDue.remove(connection);
        return;
    }
    const QMap<int, int> notices = m_store.takeNotices(connection->userId());
    if (!notices.isEmpty())
        connection->send("newNotice", MsgWire::noticeRecords(notices));
    startPush(connection);
}

void MsgServer::startPush(MsgConnection* connection)
{
    m_backlogDue.insert(connection, Backlog::Sending);
    // The first slice at once: a short backlog comes before any later answer.
    pushSlice(connection);
}

void MsgServer::pushSlice(MsgConnection* connection)
{
    // The connection may have ended, or been replaced, since the slice was due.
    const auto due = m_backlogDue.constFind(connection);
    if (due == m_backlogDue.cend() || *due != Backlog::Sending)
        return;
    if (connection->isClosing()) {
        m_backlogDue.remove(connection);
        return;
    }
    const qint64 user = connection->userId();
    // Messages that came meanwhile were kept, behind the older ones: the order holds.
    const QList<TalkRecord> talks = m_store.undeliveredTalks(user, kBacklogBatch);
    QList<qint64> sent;
    for (const TalkRecord& talk : talks) {
        if (!connection->sendTalk(talk.id, MsgWire::talkObject(talk)))
            break;
        sent.append(talk.id);
    }
    // After the writes: one that ended the connection may have acknowledged some already,
    // and those stay delivered. A connection that ended puts back, later, what was not
    // acknowledged; what was never written still waits.
    m_store.markInFlight(sent);
    if (!sent.isEmpty())
        Q_EMIT backlogSlicePushed(user, int(sent.size()));
    if (talks.size() < kBacklogBatch || sent.size() < talks.size()) {
        m_backlogDue.remove(connection);
        return;
    }
    scheduleSlice(connection);
}

void MsgServer::scheduleSlice(MsgConnection* connection)
{
    if (connection->unsentBytes() > kBacklogResumeBytes) {
        m_backlogDue.insert(connection, Backlog::Stalled);
        return;
    }
    m_backlogDue.insert(connection, Backlog::Sending);
    QTimer::singleShot(0, connection, [this, connection] { pushSlice(connection); });
}

void MsgServer::onOutputWritten(MsgConnection* connection)
{
    // Possibly from inside a write: the slice itself comes with the event loop.
    const auto due = m_backlogDue.constFind(connection);
    if (due != m_backlogDue.cend() && *due == Backlog::Stalled &&
        connection->unsentBytes() <= kBacklogResumeBytes)
        scheduleSlice(connection);
}

void MsgServer::followed(qint64 followerId, qint64 targetId, bool nowFriends)
{
    QMap<int, int> forTarget{{kNoticeFans, 1}};
    if (nowFriends) {
        forTarget.insert(kNoticeFriends, 1);
        notify(followerId, {{kNoticeFriends, 1}});
    }
    notify(targetId, forTarget);
}

void MsgServer::notify(qint64 userId, const QMap<int, int>& counts)
{
    MsgConnection* live = m_online.value(userId);
    // Kept notices go out when the backlog starts; after that, new ones go out at once.
    if (live && !live->isClosing() && m_backlogDue.value(live, Backlog::Sending) != Backlog::Due)
        live->send("newNotice", MsgWire::noticeRecords(counts));
    else
        m_store.addNotices(userId, counts);
}

void MsgServer::broadcastPresence(qint64 userId, quint8 status)
{
    const QByteArray record = MsgWire::statusRecord(status, userId, MsgWire::kFromDesktop);
    // The receivers first: a write that fails ends its connection, which is handled only
    // once this loop is over.
    QList<MsgConnection*> receivers;
    for (const qint64 contact : onlineContacts(userId)) {
        if (MsgConnection* live = m_online.value(contact))
            receivers.append(live);
    }
    for (MsgConnection* live : std::as_const(receivers))
        live->send("onlineStatusChanged", record);
}

bool MsgServer::userExists(qint64 userId)
{
    if (m_knownUsers.contains(userId))
        return true;
    if (!m_store.userById(userId))
        return false;
    m_knownUsers.insert(userId);
    return true;
}

void MsgServer::setPresent(qint64 userId, bool present)
{
    if (present == m_present.contains(userId))
        return;
    if (present)
        m_present.insert(userId);
    else
        m_present.remove(userId);
    // An account signed in for real is on-line either way.
    if (!m_online.contains(userId))
        broadcastPresence(userId, present ? MsgWire::kOnline : MsgWire::kOffline);
}

QList<qint64> MsgServer::onlineContacts(qint64 userId)
{
    QList<qint64> online;
    if (m_online.isEmpty())
        return online;
    for (const qint64 id : m_store.contactsOf(userId)) {
        if (m_online.contains(id) || m_present.contains(id))
            online.append(id);
    }
    std::sort(online.begin(), online.end());
    return online;
}

void MsgServer::onTalksAcknowledged(MsgConnection*, const QList<qint64>& talkIds)
{
    m_store.markDelivered(talkIds);
}

void MsgServer::onClosed(MsgConnection* connection)
{
    m_connections.remove(connection);
    m_unauthenticated.removeOne(connection);
    m_backlogDue.remove(connection);
    connection->deleteLater();
    const qint64 user = connection->userId();
    // What the peer never acknowledged waits again: for the next sign-in, or for the
    // account's newer connection right away.
    const QList<qint64> unacknowledged = connection->takeUnacknowledged();
    m_store.markWaiting(unacknowledged);
    MsgConnection* current = m_online.value(user);
    if (!unacknowledged.isEmpty() && current && current != connection && !current->isClosing() &&
        !m_backlogDue.contains(current))
        startPush(current);
    if (!connection->isAuthed() || current != connection)
        return;
    m_online.remove(user);
    if (!m_closing && !m_present.contains(user))
        broadcastPresence(user, MsgWire::kOffline);
}

QString MsgServer::replyText(const QString& body)
{
    QString excerpt = body.simplified();
    if (excerpt.size() > kReplyExcerpt) {
        qsizetype cut = kReplyExcerpt;
        if (excerpt.at(cut - 1).isHighSurrogate())
            --cut;
        excerpt = excerpt.left(cut) + QStringLiteral("…");
    }
    if (excerpt.isEmpty())
        return QStringLiteral("收到啦[哈哈]");
    return QStringLiteral("收到啦[哈哈] 你说：") + excerpt;
}
