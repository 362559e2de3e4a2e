/*
 * A TCP client of the message server with two ways in. connectToServer, auth, listOnline and time
 * block in nested event loops (Waiter) until the matching frame arrives or m_waitTimeout passes.
 * open() and the reconnection walk an asynchronous chain of steps instead: Token, Lookup,
 * Connecting, Auth, ListOnline. The token provider's signals, the host lookup, the socket's
 * signals and m_stepTimer drive that chain, and each handler ignores answers that arrive outside
 * its step. Incoming bytes pass through FrameSplitter and FrameDispatcher into processData, which
 * wakes waiters, advances the steps and emits one signal per command. Failed attempts back off
 * exponentially up to m_reconnectCap, and kMaxRefusals refusals stop retrying.
 */
#include "msgsocket.h"

#include "connecttokenprovider.h"
#include "framedispatcher.h"
#include "sessiontokenprovider.h"

#include <QDebug>
#include <QEventLoop>
#include <QHostInfo>

namespace {
// The instance set by publish(). The destructor clears it when it points at the socket being
// destroyed.
MsgSocket* g_published = nullptr;

// Tokens and the "auth" content are secrets: debug lines show this instead.
const char kHidden[] = "***";
// Presence records logged one line each, up to this many in a frame.
constexpr int kStatusLogLines = 16;
} // namespace

// One blocking wait, holding the reply it wants and its own event loop. wake() sets ended and the
// timer sets timedOut. answered is true only when wake() delivered the wanted reply, not for a
// general wake-up on an error or a drop.
struct MsgSocket::Waiter
{
    explicit Waiter(Reply reply)
        : want(reply)
    {
    }

    Reply want;
    QEventLoop loop;
    bool answered = false;
    bool ended = false;
    bool timedOut = false;
};

MsgSocket::MsgSocket(QObject* parent)
    : QTcpSocket(parent)
{
    m_reconnectTimer.setInterval(m_interval);
    // Each server-side step arms the step timer once, through enterStep().
    m_stepTimer.setSingleShot(true);
    connect(this, &QAbstractSocket::connected, this, &MsgSocket::onConnected);
    connect(this, &QAbstractSocket::errorOccurred, this, &MsgSocket::onSocketError);
    connect(this, &QIODevice::readyRead, this, &MsgSocket::onDataReadyRead);
    connect(this, &QAbstractSocket::disconnected, this, &MsgSocket::onDisconnect);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &MsgSocket::reconnSlot);
    connect(&m_stepTimer, &QTimer::timeout, this, &MsgSocket::onStepTimeout);
}

MsgSocket::~MsgSocket()
{
    if (g_published == this)
        g_published = nullptr;
    // Reconnection is switched off before the timers stop, so nothing that still runs here can
    // start a new attempt.
    m_reconnectEnabled = false;
    cancelReconnect();
    // The base class closes the socket after this object is gone; no slot of ours may run.
    disconnect(this, nullptr, this, nullptr);
    abort();
}

MsgSocket* MsgSocket::published()
{
    return g_published;
}

void MsgSocket::publish(MsgSocket* socket)
{
    g_published = socket;
}

void MsgSocket::setReconnectCap(int ms)
{
    m_reconnectCap = ms;
}

void MsgSocket::setTokenProvider(ConnectTokenProvider* provider)
{
    // An answer the old provider still owes is of no use now.
    if (m_step == Step::Token)
        attemptFailed("token provider replaced");
    useProvider(provider);
}

ConnectTokenProvider* MsgSocket::tokenProvider()
{
    // Falls back to a SessionTokenProvider created on first use and held by the socket. Once a
    // provider is set, it is returned unchanged.
    if (!m_provider) {
        if (!m_ownProvider)
            m_ownProvider = std::make_unique<SessionTokenProvider>();
        useProvider(m_ownProvider.get());
    }
    return m_provider;
}

void MsgSocket::useProvider(ConnectTokenProvider* provider)
{
    // Only the old provider's connections to this socket are dropped, so a replaced provider can
    // no longer answer. A null provider leaves none connected.
    if (m_provider)
        disconnect(m_provider, nullptr, this, nullptr);
    m_provider = provider;
    if (!m_provider)
        return;
    connect(m_provider, &ConnectTokenProvider::tokenReady, this, &MsgSocket::onTokenReady);
    connect(m_provider, &ConnectTokenProvider::tokenFailed, this, &MsgSocket::onTokenFailed);
}

void MsgSocket::open(const QString& host, quint16 port, const QString& token, int reconnectInterval)
{
    // Step Token is entered before anything is asked, because onTokenReady accepts answers only in
    // that step, the direct call below included. Given a host, the token request is skipped. The
    // open ends in openedSig or openFailedSig. While m_opening is set, any failure ends the open
    // instead of scheduling a retry.
    cancelReconnect();
    closeQuietly();
    m_reconnectEnabled = true;
    m_opening = true;
    m_refusals = 0;
    // The interval is at least 1 ms, so a zero or negative argument cannot leave the doubling
    // backoff stuck at zero.
    m_interval = qMax(1, reconnectInterval);
    m_retryDelay = m_interval;
    m_reconnectTimer.setInterval(m_interval);
    enterStep(Step::Token);
    if (host.isEmpty())
        tokenProvider()->requestToken();
    else
        onTokenReady(host, port, token);
}

bool MsgSocket::failOpening(const char* why)
{
    // Outside open() this returns false and the caller takes its reconnect path. Inside open(), a
    // failure ends the open for good with openFailedSig and no retry.
    if (!m_opening)
        return false;
    qDebug() << "open failed:" << why;
    m_opening = false;
    m_reconnectEnabled = false;
    cancelReconnect();
    closeQuietly();
    Q_EMIT openFailedSig();
    return true;
}

bool MsgSocket::connectToServer(const QString& host, quint16 port, int reconnectInterval)
{
    // Clearing m_opening sends later step failures down the reconnect path. The result is
    // m_connected, which onConnected sets.
    m_opening = false;
    cancelReconnect();
    m_reconnectEnabled = true;
    m_refusals = 0;
    m_interval = qMax(1, reconnectInterval);
    m_retryDelay = m_interval;
    m_reconnectTimer.setInterval(m_interval);
    m_host = host;
    m_port = port;
    // The Connection waiter is registered before connecting, so an answer that comes at once still
    // finds it.
    Waiter waiter(Reply::Connection);
    m_waiters.append(&waiter);
    if (!startConnect(host, port)) {
        m_waiters.removeOne(&waiter);
        return false;
    }
    // A wait ended by a socket error leaves the cleanup to onSocketError; only a timeout aborts
    // the pending connect here.
    if (!waitFor(&waiter) && waiter.timedOut) {
        qDebug() << "connectToServer->no answer in" << m_waitTimeout << "ms";
        closeQuietly();
    }
    return m_connected;
}

bool MsgSocket::startConnect(const QString& host, quint16 port)
{
    // The sign-in waits for its connection anyway, so a blocking lookup costs nothing here;
    // reconnection looks up without blocking (onHostLookedUp).
    const QHostInfo info = QHostInfo::fromName(host);
    // Without an address, doneSig is still emitted and the caller gets false.
    if (info.addresses().isEmpty()) {
        finishStep();
        return false;
    }
    const QHostAddress address = info.addresses().constFirst();
    qDebug() << "链接通知服务器：" << address.toString() << port;
    // closeQuietly drops any earlier connection without its disconnect scheduling a reconnection.
    closeQuietly();
    connectToHost(address, port);
    return true;
}

bool MsgSocket::auth(const QString& token)
{
    m_token = token;
    // The answer is read from m_authResult, which processData sets when the auth reply arrives.
    request(Reply::Auth, token, QStringLiteral("auth"));
    return m_authResult == 1;
}

bool MsgSocket::listOnline(QMap<qint64, int>* map)
{
    // The pointer is kept and filled by processData, but only from a well-formed reply. Later
    // listOnline replies during reconnection write into it too, so the map must stay valid while
    // the socket is used.
    m_onlineMap = map;
    return request(Reply::ListOnline, QString(), QStringLiteral("listOnline"));
}

qint64 MsgSocket::time()
{
    if (!request(Reply::Time, QStringLiteral("ok"), QStringLiteral("time")))
        return 0;
    // The server time arrives in milliseconds; dividing by 1000 gives seconds, so 5123 gives 5. A
    // result of 0 means no answer came.
    return m_serverTime / 1000;
}

bool MsgSocket::request(Reply reply, const QString& content, const QString& cmd)
{
    // Registered first: nothing may answer before the wait knows what it waits for.
    Waiter waiter(reply);
    m_waiters.append(&waiter);
    if (!sendMsg(content, cmd)) {
        m_waiters.removeOne(&waiter);
        return false;
    }
    return waitFor(&waiter);
}

bool MsgSocket::sendTalk(qint64 receiverId, const QString& body)
{
    // Only the sending is reported here; the server's verdict arrives later through talkResultSig.
    return sendMsg(MsgFrame::talkContent(receiverId, body), QStringLiteral("sendTalk"));
}

void MsgSocket::logout()
{
    sendMsg(QString(), QStringLiteral("logout"));
    // Without this the frame would still sit in the write buffer when abort() drops it.
    flush();
    abort();
    close();
}

void MsgSocket::stopReconnect()
{
    m_opening = false;
    m_reconnectEnabled = false;
    cancelReconnect();
}

bool MsgSocket::sendMsg(const QString& content, const QString& cmd)
{
    // The command goes out as Latin-1 and the content as UTF-8. Nothing is written unless the
    // socket is connected, and a partial write counts as failure.
    const QByteArray data = MsgFrame::build(cmd.toLatin1(), content.toUtf8());
    const qint64 sent = state() == ConnectedState ? write(data) : -1;
    const bool secret = cmd == QLatin1String("auth");
    qDebug() << "sendmsg->sendedLen" << sent << "dataLen" << data.size() << "cmdid" << cmd
             << "content-->" << (secret ? QString::fromLatin1(kHidden) : content) << "msgLen"
             << content.size();
    return sent == data.size();
}

bool MsgSocket::waitFor(Waiter* waiter)
{
    // A waiter woken between registration and this call returns at once. The timeout's context is
    // the waiter's loop, so the lambda cannot run after the wait has ended.
    if (!waiter->ended) {
        QTimer::singleShot(m_waitTimeout, &waiter->loop, [waiter] {
            waiter->timedOut = true;
            waiter->loop.quit();
        });
        // Nested waits (a keep-alive inside a sign-in wait) each end on their own reply;
        // an outer loop told to quit meanwhile returns once the inner one has.
        while (!waiter->ended && !waiter->timedOut)
            waiter->loop.exec();
    }
    // The waiter is deregistered here in every case, timeout included, so wake() never touches a
    // waiter that has gone out of scope.
    m_waiters.removeOne(waiter);
    return waiter->answered;
}

void MsgSocket::wake(const Reply* reply)
{
    // With a reply, only the waiters for that reply end, nested ones included. With none (an error
    // or a drop), every waiter ends with answered false.
    for (Waiter* waiter : std::as_const(m_waiters)) {
        if (waiter->ended || (reply && waiter->want != *reply))
            continue;
        waiter->ended = true;
        waiter->answered = reply != nullptr;
        waiter->loop.quit();
    }
}

void MsgSocket::finishStep()
{
    // Emitted after each processed frame, each socket error and each connect, and when a blocking
    // connect finds no address.
    Q_EMIT doneSig();
}

void MsgSocket::closeQuietly()
{
    // The splitter is reset even when the socket is already unconnected, so stale bytes never
    // reach the next connection. m_closingQuietly tells onDisconnect, which abort() may call at
    // once, not to start a reconnection.
    m_splitter.reset();
    if (state() == UnconnectedState)
        return;
    m_closingQuietly = true;
    abort();
    m_closingQuietly = false;
    m_connected = false;
    m_authResult = 0;
}

void MsgSocket::retryLater()
{
    if (!m_reconnectEnabled)
        return;
    // Doubles the delay, capped by m_reconnectCap but never below the interval. With an interval
    // of 1000 and a cap of 30000, the delays run 2000, 4000, 8000, 16000, 30000, 30000.
    m_retryDelay = qMin(qMax(m_retryDelay, m_interval) * 2, qMax(m_reconnectCap, m_interval));
    qDebug() << "reconnect failed, next attempt in" << m_retryDelay << "ms";
    m_reconnectTimer.start(m_retryDelay);
}

void MsgSocket::enterStep(Step step)
{
    m_step = step;
    // The token and the lookup end by themselves; the server's side gets a bounded wait.
    if (step == Step::Connecting || step == Step::Auth || step == Step::ListOnline)
        m_stepTimer.start(m_waitTimeout);
    else
        m_stepTimer.stop();
}

void MsgSocket::cancelReconnect()
{
    // The socket returns to Idle. A pending host lookup is aborted, so onHostLookedUp will not run
    // for it.
    m_reconnectTimer.stop();
    m_stepTimer.stop();
    if (m_step == Step::Lookup && m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    m_step = Step::Idle;
}

void MsgSocket::attemptFailed(const char* why)
{
    // A transport failure: inside open() it ends the open; otherwise it closes the connection and
    // schedules a retry with a longer delay.
    if (failOpening(why))
        return;
    qDebug() << "reconnect attempt failed:" << why;
    cancelReconnect();
    closeQuietly();
    retryLater();
}

void MsgSocket::attemptRefused()
{
    // A refusal retries after the plain interval, without backoff. kMaxRefusals refusals with no
    // successful auth in between stop reconnection and emit reauthRefusedSig.
    if (failOpening("refused"))
        return;
    cancelReconnect();
    closeQuietly();
    ++m_refusals;
    if (m_refusals >= kMaxRefusals) {
        qDebug() << "reconnect refused" << m_refusals << "times, giving up";
        m_reconnectEnabled = false;
        Q_EMIT reauthRefusedSig();
        return;
    }
    if (m_reconnectEnabled)
        m_reconnectTimer.start(m_interval);
}

void MsgSocket::reconnSlot()
{
    qDebug() << "try to reconnect msgservice...";
    m_reconnectTimer.stop();
    // A timer tick while an attempt is under way, or after reconnection was switched off, is
    // dropped.
    if (m_step != Step::Idle || !m_reconnectEnabled)
        return;
    enterStep(Step::Token);
    tokenProvider()->requestToken();
}

void MsgSocket::onTokenReady(const QString& host, quint16 port, const QString& token)
{
    if (m_step != Step::Token)
        return; // a late answer to an attempt given up
    m_host = host;
    m_port = port;
    m_reconnectToken = token;
    enterStep(Step::Lookup);
    // The lookup answers later on this thread; its id lets cancelReconnect abort it.
    m_lookupId = QHostInfo::lookupHost(host, this, &MsgSocket::onHostLookedUp);
}

void MsgSocket::onTokenFailed(bool sessionRefused)
{
    if (m_step != Step::Token)
        return;
    if (sessionRefused) {
        qDebug() << "getConnectToken refused the session";
        attemptRefused();
    } else {
        attemptFailed("no connect token");
    }
}

void MsgSocket::onHostLookedUp(const QHostInfo& info)
{
    if (m_step != Step::Lookup)
        return;
    m_lookupId = -1;
    if (info.addresses().isEmpty()) {
        attemptFailed("host has no address");
        return;
    }
    const QHostAddress address = info.addresses().constFirst();
    qDebug() << "链接通知服务器：" << address.toString() << m_port;
    // The old connection is closed quietly so its end does not count as a drop.
    closeQuietly();
    enterStep(Step::Connecting);
    connectToHost(address, m_port);
}

void MsgSocket::onStepTimeout()
{
    // Token and Lookup are left alone here; they rely on the provider's own bounded wait and on
    // the lookup ending by itself.
    if (m_step != Step::Idle && m_step != Step::Token && m_step != Step::Lookup)
        attemptFailed("no answer in time");
}

void MsgSocket::onSocketError(QAbstractSocket::SocketError error)
{
    Q_UNUSED(error)
    const QString text = errorString();
    qDebug() << "MsgSocket::onSocketError" << text;
    m_authResult = 0;
    m_connected = false;
    Q_EMIT onErrorSignal(text);
    Q_EMIT authSig(false);
    wake();
    finishStep();
    if (m_step == Step::Connecting || m_step == Step::Auth || m_step == Step::ListOnline)
        attemptFailed("socket error");
}

void MsgSocket::onConnected()
{
    qDebug() << "connected";
    m_connected = true;
    const Reply reply = Reply::Connection;
    // A blocking connectToServer wait is woken in any case. Only in the Connecting step does the
    // chain go on, sending the token from onTokenReady as "auth".
    wake(&reply);
    finishStep();
    if (m_step != Step::Connecting)
        return;
    m_token = m_reconnectToken;
    enterStep(Step::Auth);
    if (!sendMsg(m_token, QStringLiteral("auth")))
        attemptFailed("auth not sent");
}

void MsgSocket::onDataReadyRead()
{
    m_splitter.append(readAll());
    for (;;) {
        QByteArray body;
        switch (m_splitter.next(&body)) {
        case FrameSplitter::Frame:
            // Handlers may close the socket (logout on a forced log-out), which empties the
            // splitter, so the loop ends by itself.
            processData(body);
            continue;
        case FrameSplitter::TooLong:
            qDebug() << "onDataReadyRead->frame too long:" << m_splitter.pendingLength() << "max"
                     << m_splitter.maxLength();
            m_splitter.reset();
            // A close of our own: disconnected() follows and starts the reconnection.
            abort();
            return;
        case FrameSplitter::NeedMore:
            return;
        }
    }
}

void MsgSocket::processData(const QByteArray& body)
{
    // Whatever the command, each frame ends with doneSig.
    const FrameDispatcher::Result r = FrameDispatcher::dispatch(body);
    const QByteArray& content = r.frame.content;
    qDebug() << "processData->cmd:" << r.frame.command << ",iTotalLen:" << body.size();
    switch (r.command) {
    case FrameDispatcher::Auth: {
        m_authResult = r.authResult;
        qDebug() << "doAuth:" << m_authResult << content.size();
        const Reply reply = Reply::Auth;
        // The reply first wakes a blocking auth() call. The step check keeps that call's reply
        // from driving the reconnection.
        wake(&reply);
        if (m_step == Step::Auth)
            reauthAnswered();
        break;
    }
    case FrameDispatcher::Time: {
        m_serverTime = r.serverTime;
        qDebug() << "dotime->utctime:" << m_serverTime;
        const Reply reply = Reply::Time;
        wake(&reply);
        break;
    }
    case FrameDispatcher::SendTalk:
        qDebug() << "sendTalk result--->" << r.talkResult;
        Q_EMIT talkResultSig(r.talkResult);
        break;
    case FrameDispatcher::ListOnline: {
        // For a rejected frame this map is empty; a rejected list is never stored or emitted.
        QMap<qint64, int> fresh;
        for (const FrameDispatcher::Online& online : r.online)
            fresh.insert(online.userId, online.status);
        if (r.accepted && m_onlineMap) {
            *m_onlineMap = fresh;
            qDebug() << "getListOnline->count:" << m_onlineMap->size();
        }
        const Reply reply = Reply::ListOnline;
        wake(&reply);
        if (m_step == Step::ListOnline) {
            // During open() an unreadable list ends the open. During reconnection the socket
            // returns to Idle with the connection kept, and no retry is scheduled.
            if (!r.accepted) {
                if (failOpening("online list unreadable"))
                    break;
                cancelReconnect();
            } else if (m_opening) {
                m_opening = false;
                cancelReconnect();
                Q_EMIT openedSig(fresh);
            } else {
                cancelReconnect();
                Q_EMIT onlineListSig(fresh);
            }
        }
        break;
    }
    case FrameDispatcher::NewNotice:
        if (r.accepted) {
            // The notice map is replaced whole, not merged.
            m_noticeMap = r.notices;
            qDebug() << "doNewNotice->" << m_noticeMap.size();
            Q_EMIT sendNoticeSig(m_noticeMap);
        }
        break;
    case FrameDispatcher::NewTalk:
        // m_chatList holds only this frame's message; clearing it first leaves it empty after a
        // malformed frame.
        m_chatList.clear();
        if (!r.accepted) {
            qDebug() << "Json Format error:" << content;
            break;
        }
        m_chatList.append(r.chat);
        Q_EMIT receiveChatMsgInfoSig(m_chatList);
        break;
    case FrameDispatcher::ForcedOffline:
        // The server ended the session, so reconnection stops for good. Because m_reconnectEnabled
        // is now false, the disconnect that follows starts nothing.
        m_opening = false;
        m_reconnectEnabled = false;
        cancelReconnect();
        Q_EMIT forcedOffLineSig();
        break;
    case FrameDispatcher::OnlineStatusChanged:
        if (r.accepted) {
            // A few records are worth a line each; a flood is one line, not one per record.
            if (r.statuses.size() > kStatusLogLines)
                qDebug() << "doUpdateStatus" << r.statuses.size() << "records";
            for (const FrameDispatcher::Status& s : r.statuses) {
                if (r.statuses.size() <= kStatusLogLines)
                    qDebug() << "doUpdateStatus" << s.userId << s.from << s.status;
                Q_EMIT changeStatusSig(s.userId, s.from, s.status);
            }
        }
        break;
    case FrameDispatcher::Unknown:
        break;
    }
    finishStep();
}

void MsgSocket::onDisconnect()
{
    qDebug() << "MsgSocket::onDisconnect --------";
    m_authResult = 0;
    m_connected = false;
    m_splitter.reset();
    // A close of our own (oversized frame, logout) raises no error; it still ends the waits.
    wake();
    // A quiet close has already reset its state, and it must not trigger a reconnection.
    if (m_closingQuietly)
        return;
    // A drop while waiting for the auth or list reply fails the attempt, which backs off.
    if (m_step == Step::Auth || m_step == Step::ListOnline) {
        attemptFailed("connection dropped");
        return;
    }
    // A failed attempt may have scheduled the next one already, after a longer delay.
    if (m_reconnectEnabled && m_step == Step::Idle && !m_reconnectTimer.isActive())
        m_reconnectTimer.start(m_interval);
}

void MsgSocket::reauthAnswered()
{
    // A refused or missing answer counts as a refusal. A success resets the refusal count and the
    // backoff, then asks for the online list.
    if (m_authResult != 1) {
        qDebug() << "auth failure...token:" << kHidden;
        attemptRefused();
        return;
    }
    m_refusals = 0;
    m_retryDelay = m_interval;
    // Presence changed while we were away: ask again and report the fresh map.
    enterStep(Step::ListOnline);
    if (!sendMsg(QString(), QStringLiteral("listOnline")))
        attemptFailed("listOnline not sent");
}
