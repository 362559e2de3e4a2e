#include "clientsession.h"

#include "alertsink.h"
#include "requestmanager.h"
#include "talklimits.h"
#include "userinfo.h"
#include "webtask.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

ClientSession::ClientSession(QObject* parent)
    : QObject(parent)
{
    // Everything that came in one turn of the event loop goes on as one batch: a backlog of
    // thousands plays one sound and touches each sender's row once.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    connect(&m_flushTimer, &QTimer::timeout, this, &ClientSession::flushMessages);
    // Presence the same way: a flood of records costs one update of each list per turn, and
    // a contact toggled a thousand times in it counts once.
    m_presenceTimer.setSingleShot(true);
    m_presenceTimer.setInterval(0);
    connect(&m_presenceTimer, &QTimer::timeout, this, &ClientSession::flushPresence);

    connect(&m_socket, &MsgSocket::openedSig, this, &ClientSession::onOpened);
    connect(&m_socket, &MsgSocket::openFailedSig, this, &ClientSession::onOpenFailed);
    connect(&m_socket, &MsgSocket::receiveChatMsgInfoSig, this, &ClientSession::onMessages);
    connect(&m_socket, &MsgSocket::changeStatusSig, this, &ClientSession::onPresence);
    connect(&m_socket, &MsgSocket::onlineListSig, this, &ClientSession::onOnlineList);
    connect(&m_socket, &MsgSocket::sendNoticeSig, this, &ClientSession::onNotices);
    connect(&m_socket, &MsgSocket::talkResultSig, this, &ClientSession::onTalkResult);
    connect(&m_socket, &MsgSocket::forcedOffLineSig, this, &ClientSession::onForcedOffline);
    connect(&m_socket, &MsgSocket::reauthRefusedSig, this, &ClientSession::onReauthRefused);
    // Results of messages sent on a connection that is gone never come.
    connect(&m_socket, &QAbstractSocket::disconnected, this, [this] { m_outgoing.clear(); });
}

ClientSession::~ClientSession()
{
    if (MsgSocket::published() == &m_socket)
        MsgSocket::publish(nullptr);
    m_socket.stopReconnect();
    // The socket goes after the members below it and says it disconnected as it goes.
    disconnect(&m_socket, nullptr, this, nullptr);
}

QString ClientSession::connectFailedText()
{
    return QStringLiteral("登陆通知服务器失败！");
}

QString ClientSession::signOutText(SignOutReason reason)
{
    switch (reason) {
    case SignOutReason::ForcedOffline:
        return QStringLiteral("你的账号在其它地方登陆，被迫下线!");
    case SignOutReason::ReauthRefused:
        return connectFailedText();
    case SignOutReason::ChangeUser:
    case SignOutReason::Leaving:
        break;
    }
    return QString();
}

void ClientSession::signIn(const QString& name, const QString& passwordHash, const QString& appkey)
{
    qDebug() << "ClientSession::signIn->" << name;
    startWebSignIn([name, passwordHash, appkey](RequestManager& manager, UserInfo* user) {
        return manager.login(name, passwordHash, appkey, user);
    });
}

void ClientSession::autoSignIn(const QString& token, const QString& appkey)
{
    qDebug() << "ClientSession::autoSignIn";
    startWebSignIn([token, appkey](RequestManager& manager, UserInfo* user) {
        return manager.autologin(token, appkey, user);
    });
}

void ClientSession::startWebSignIn(std::function<bool(RequestManager&, UserInfo*)> work)
{
    if (m_step != Step::SignedOut) {
        qDebug() << "ClientSession: a sign-in is under way or done";
        return;
    }
    m_step = Step::WebSignIn;
    const quint64 epoch = m_epoch;
    // Filled on the worker; the session's own record takes its values once it is whole.
    auto user = std::make_shared<UserInfo>();
    user->moveToThread(nullptr);
    // The worker's manager says why it failed; read here once the worker is done with it.
    auto failure = std::make_shared<std::atomic<int>>(0);
    WebTask::run(
        this,
        [work = std::move(work), user, failure](RequestManager& manager) {
            const bool ok = work(manager, user.get());
            failure->store(int(manager.lastFailure()));
            return ok;
        },
        [this, epoch, user, failure](bool ok) {
            webAnswered(epoch, ok, RequestManager::Failure(failure->load()), *user);
        });
}

void ClientSession::webAnswered(quint64 epoch, bool ok, RequestManager::Failure failure,
                                const UserInfo& user)
{
    if (!isCurrent(epoch) || m_step != Step::WebSignIn)
        return; // the sign-in was given up meanwhile
    qDebug() << "ClientSession::webAnswered->" << ok << failure;
    m_webFailure = ok ? RequestManager::Failure::None : failure;
    if (!ok) {
        m_step = Step::SignedOut;
        Q_EMIT webSignInFinished(false);
        return;
    }
    UserInfo::instance()->assign(user);
    RequestManager::instance()->setToken(user.authToken());
    // The message server's steps start first: the form saves what it keeps while the lookup
    // and the connection are on their way.
    connectMessageServer();
    Q_EMIT webSignInFinished(true);
}

void ClientSession::connectMessageServer()
{
    const UserInfo* user = UserInfo::instance();
    const int port = user->serverPort();
    m_step = Step::MessageServer;
    if (!user->serverIP().isEmpty() && (port <= 0 || port > 0xffff)) {
        // Told from the event loop, as every other failure of these steps is.
        const quint64 epoch = m_epoch;
        QTimer::singleShot(0, this, [this, epoch] {
            if (isCurrent(epoch) && m_step == Step::MessageServer)
                fail(connectFailedText());
        });
        return;
    }
    // Without an address in the sign-in's answer the socket asks for a connect token first.
    m_socket.open(user->serverIP(), quint16(port), user->serverToken(), m_reconnectInterval);
}

void ClientSession::onOpened(const QMap<qint64, int>& online)
{
    if (m_step != Step::MessageServer)
        return;
    qDebug() << "ClientSession: signed in, on-line:" << online.size();
    m_online = online;
    m_step = Step::SignedIn;
    UserInfo::instance()->setIslogined(true);
    MsgSocket::publish(&m_socket);
    const quint64 epoch = m_epoch;
    Q_EMIT signedIn();
    if (!isCurrent(epoch))
        return;
    // What came with the online list goes on once everybody knows the session is up.
    if (!m_incoming.isEmpty())
        m_flushTimer.start();
}

void ClientSession::onOpenFailed()
{
    if (m_step == Step::MessageServer)
        fail(connectFailedText());
}

void ClientSession::fail(const QString& text)
{
    qDebug() << "ClientSession: sign-in failed";
    ++m_epoch;
    m_step = Step::SignedOut;
    m_socket.stopReconnect();
    m_socket.abort();
    m_online.clear();
    m_incoming.clear();
    m_presence.clear();
    m_presenceTimer.stop();
    m_outgoing.clear();
    RequestManager::instance()->setToken(QString());
    Q_EMIT signInFailed(text);
}

void ClientSession::signOut(SignOutReason reason)
{
    if (m_step == Step::SignedOut)
        return;
    qDebug() << "ClientSession::signOut" << reason;
    ++m_epoch;
    m_step = Step::SignedOut;
    // The socket goes first: nothing typed from now on can leave as this account.
    if (MsgSocket::published() == &m_socket)
        MsgSocket::publish(nullptr);
    m_socket.stopReconnect();
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.logout();
    // Closing may have scheduled a reconnection.
    m_socket.stopReconnect();

    m_online.clear();
    m_waiting.clear();
    m_incoming.clear();
    m_flushTimer.stop();
    m_presence.clear();
    m_presenceTimer.stop();
    m_outgoing.clear();

    // The next request builds a manager without the old token; a fresh manager takes the
    // session's token, so that goes first.
    UserInfo* user = UserInfo::instance();
    user->setAutoToken(QString());
    user->setIslogined(false);
    RequestManager::cleanup();

    const QList<AlertSink*> sinks = m_sinks;
    for (AlertSink* sink : sinks)
        sink->sessionEnded();
    Q_EMIT signedOut(reason);
}

std::optional<qint64> ClientSession::firstWaitingSender() const
{
    if (m_waiting.isEmpty())
        return std::nullopt;
    return m_waiting.firstKey();
}

void ClientSession::addWaiting(const stChatMsgInfo& message)
{
    m_waiting[message.senderId].append(message);
}

QMap<qint64, stChatMsgInfo> ClientSession::newestPerSender(const QList<stChatMsgInfo>& messages)
{
    QMap<qint64, stChatMsgInfo> newest;
    for (const stChatMsgInfo& message : messages)
        newest.insert(message.senderId, message);
    return newest;
}

QList<stChatMsgInfo> ClientSession::takeWaiting(qint64 userid)
{
    const QList<stChatMsgInfo> read = m_waiting.take(userid);
    if (!read.isEmpty()) {
        Q_EMIT waitingRead(userid);
        const QList<AlertSink*> sinks = m_sinks;
        for (AlertSink* sink : sinks)
            sink->waitingRead(userid);
    }
    return read;
}

void ClientSession::addAlertSink(AlertSink* sink)
{
    if (sink && !m_sinks.contains(sink))
        m_sinks.append(sink);
}

void ClientSession::removeAlertSink(AlertSink* sink)
{
    m_sinks.removeAll(sink);
}

int ClientSession::sendTalk(qint64 receiverId, const QString& body)
{
    if (!isSignedIn() || body.isEmpty() || body.toUtf8().size() > TalkLimits::kMaxTalkBodyBytes)
        return 0;
    if (!m_socket.sendTalk(receiverId, body))
        return 0;
    const int ticket = m_nextTicket++;
    m_outgoing.append({ticket, receiverId});
    return ticket;
}

void ClientSession::onTalkResult(int result)
{
    if (m_outgoing.isEmpty())
        return;
    const Outgoing sent = m_outgoing.takeFirst();
    if (result != TalkLimits::kTalkDelivered && result != TalkLimits::kTalkKept)
        Q_EMIT sendRefused(sent.receiverId, sent.ticket);
}

void ClientSession::onMessages(const QList<stChatMsgInfo>& list)
{
    // Before the sign-in is whole they wait for it; after the sign-out they are not ours.
    if (m_step != Step::MessageServer && m_step != Step::SignedIn)
        return;
    m_incoming.append(list);
    if (isSignedIn() && !m_flushTimer.isActive())
        m_flushTimer.start();
}

void ClientSession::flushMessages()
{
    if (!isSignedIn() || m_incoming.isEmpty())
        return;
    const QList<stChatMsgInfo> batch = std::exchange(m_incoming, {});
    QList<stChatMsgInfo> waiting;
    for (const stChatMsgInfo& message : batch) {
        if (m_router && m_router(message))
            continue;
        m_waiting[message.senderId].append(message);
        waiting.append(message);
    }
    const quint64 epoch = m_epoch;
    Q_EMIT messageArrived(batch);
    if (!isCurrent(epoch))
        return;
    const QList<AlertSink*> sinks = m_sinks;
    for (AlertSink* sink : sinks) {
        if (m_sinks.contains(sink) && isCurrent(epoch))
            sink->messagesArrived(batch, waiting);
    }
}

void ClientSession::onPresence(qint64 userid, int from, int status)
{
    // A change before the online list is in that list already.
    if (!isSignedIn())
        return;
    // Off-line is what an absent id means already: only ids the map holds keep the status, so
    // records about strangers going off-line leave nothing behind.
    if (status == 1)
        m_online.insert(userid, status);
    else if (auto it = m_online.find(userid); it != m_online.end())
        it.value() = status;
    m_presence.insert(userid, {from, status, m_presenceSeq++});
    if (!m_presenceTimer.isActive())
        m_presenceTimer.start();
}

void ClientSession::flushPresence()
{
    if (!isSignedIn() || m_presence.isEmpty())
        return;
    const QHash<qint64, PendingPresence> pending = std::exchange(m_presence, {});
    QList<std::pair<quint64, PresenceChange>> ordered;
    ordered.reserve(pending.size());
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        ordered.append({it->seq, PresenceChange{it.key(), it->from, it->status}});
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<PresenceChange> batch;
    batch.reserve(ordered.size());
    for (const auto& entry : std::as_const(ordered))
        batch.append(entry.second);
    Q_EMIT presenceArrived(batch);
}

void ClientSession::onOnlineList(const QMap<qint64, int>& online)
{
    if (!isSignedIn())
        return;
    m_online = online;
    Q_EMIT onlineMapChanged();
}

void ClientSession::onNotices(const QMap<int, int>& notices)
{
    if (isSignedIn())
        Q_EMIT noticesArrived(notices);
}

void ClientSession::onForcedOffline()
{
    if (isSignedIn()) {
        signOut(SignOutReason::ForcedOffline);
    } else if (m_step == Step::MessageServer) {
        m_socket.logout();
        fail(signOutText(SignOutReason::ForcedOffline));
    }
}

void ClientSession::onReauthRefused()
{
    if (isSignedIn())
        signOut(SignOutReason::ReauthRefused);
}
