#include "msgsocket.h"

#include "framedispatcher.h"
#include "requestmanager.h"
#include "userinfo.h"

#include <QDebug>
#include <QEventLoop>
#include <QHostInfo>

namespace {
MsgSocket* g_published = nullptr;

// Tokens and the "auth" content are secrets: debug lines show this instead.
const char kHidden[] = "***";
} // namespace

MsgSocket::MsgSocket(QObject* parent)
    : QTcpSocket(parent)
{
    m_reconnectTimer.setInterval(m_interval);
    connect(this, &QAbstractSocket::connected, this, &MsgSocket::onConnected);
    connect(this, &QAbstractSocket::errorOccurred, this, &MsgSocket::onSocketError);
    connect(this, &QIODevice::readyRead, this, &MsgSocket::onDataReadyRead);
    connect(this, &QAbstractSocket::disconnected, this, &MsgSocket::onDisconnect);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &MsgSocket::reconnSlot);
}

MsgSocket::~MsgSocket()
{
    if (g_published == this)
        g_published = nullptr;
    m_reconnectEnabled = false;
    m_reconnectTimer.stop();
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

bool MsgSocket::connectToServer(const QString& host, quint16 port, int reconnectInterval)
{
    m_reconnectEnabled = true;
    m_interval = qMax(1, reconnectInterval);
    m_retryDelay = m_interval;
    m_reconnectTimer.stop();
    m_reconnectTimer.setInterval(m_interval);
    m_host = host;
    m_port = port;
    const quint64 mark = m_doneCount;
    if (!startConnect(host, port))
        return false;
    if (!waitForDone(mark)) {
        qDebug() << "connectToServer->no answer in" << m_waitTimeout << "ms";
        closeQuietly();
    }
    return m_connected;
}

bool MsgSocket::startConnect(const QString& host, quint16 port)
{
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.addresses().isEmpty()) {
        finishStep();
        return false;
    }
    const QHostAddress address = info.addresses().constFirst();
    qDebug() << "链接通知服务器：" << address.toString() << port;
    closeQuietly();
    connectToHost(address, port);
    return true;
}

bool MsgSocket::auth(const QString& token)
{
    m_token = token;
    const quint64 mark = m_doneCount;
    if (!sendMsg(token, QStringLiteral("auth")))
        return false;
    waitForDone(mark);
    return m_authResult == 1;
}

bool MsgSocket::listOnline(QMap<qint64, int>* map)
{
    m_onlineMap = map;
    const quint64 mark = m_doneCount;
    if (!sendMsg(QString(), QStringLiteral("listOnline")))
        return false;
    return waitForDone(mark);
}

qint64 MsgSocket::time()
{
    const quint64 mark = m_doneCount;
    if (!sendMsg(QStringLiteral("ok"), QStringLiteral("time")))
        return 0;
    if (!waitForDone(mark))
        return 0;
    return m_serverTime / 1000;
}

bool MsgSocket::sendTalk(qint64 receiverId, const QString& body)
{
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
    m_reconnectEnabled = false;
    m_reconnectTimer.stop();
}

bool MsgSocket::sendMsg(const QString& content, const QString& cmd)
{
    const QByteArray data = MsgFrame::build(cmd.toLatin1(), content.toUtf8());
    const qint64 sent = state() == ConnectedState ? write(data) : -1;
    const bool secret = cmd == QLatin1String("auth");
    qDebug() << "sendmsg->sendedLen" << sent << "dataLen" << data.size() << "cmdid" << cmd
             << "content-->" << (secret ? QString::fromLatin1(kHidden) : content) << "msgLen"
             << content.size();
    return sent == data.size();
}

bool MsgSocket::waitForDone(quint64 mark)
{
    if (m_doneCount != mark)
        return true; // the outcome came while the request went out
    QEventLoop loop;
    bool timedOut = false;
    connect(this, &MsgSocket::doneSig, &loop, &QEventLoop::quit);
    // A close of our own (oversized frame, logout) raises no error; it still ends the wait.
    connect(this, &QAbstractSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(m_waitTimeout, &loop, [&loop, &timedOut] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    return !timedOut;
}

void MsgSocket::finishStep()
{
    ++m_doneCount;
    emit doneSig();
}

void MsgSocket::closeQuietly()
{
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
    m_retryDelay = qMin(qMax(m_retryDelay, m_interval) * 2, qMax(m_reconnectCap, m_interval));
    qDebug() << "reconnect failed, next attempt in" << m_retryDelay << "ms";
    m_reconnectTimer.start(m_retryDelay);
}

void MsgSocket::reconnSlot()
{
    qDebug() << "try to reconnect msgservice...";
    m_reconnectTimer.stop();
    if (m_inReconnect)
        return;
    m_inReconnect = true;
    // Blocks this thread until the web service answers; a failure keeps the old address.
    RequestManager::instance()->getConnectToken(UserInfo::instance());
    m_host = UserInfo::instance()->serverIP();
    m_port = static_cast<quint16>(UserInfo::instance()->serverPort());
    const quint64 mark = m_doneCount;
    if (!startConnect(m_host, m_port)) {
        retryLater();
    } else if (!waitForDone(mark) || !m_connected) {
        // Refused or unreachable: authenticating would only wait on a dead socket.
        closeQuietly();
        retryLater();
    } else {
        m_retryDelay = m_interval;
        if (!auth(UserInfo::instance()->serverToken())) {
            qDebug() << "auth failure...token:" << kHidden;
            if (m_reconnectEnabled)
                m_reconnectTimer.start(m_interval);
        }
    }
    m_inReconnect = false;
}

void MsgSocket::onSocketError(QAbstractSocket::SocketError error)
{
    Q_UNUSED(error)
    const QString text = errorString();
    qDebug() << "MsgSocket::onSocketError" << text;
    m_authResult = 0;
    m_connected = false;
    emit onErrorSignal(text);
    emit authSig(false);
    finishStep();
}

void MsgSocket::onConnected()
{
    qDebug() << "connected";
    m_connected = true;
    finishStep();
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
        case FrameSplitter::EmptyFrame:
        case FrameSplitter::NeedMore:
            return;
        }
    }
}

void MsgSocket::processData(const QByteArray& body)
{
    const FrameDispatcher::Result r = FrameDispatcher::dispatch(body);
    const QByteArray& content = r.frame.content;
    qDebug() << "processData->cmd:" << r.frame.command << ",iTotalLen:" << body.size();
    switch (r.command) {
    case FrameDispatcher::Auth:
        m_authResult = r.authResult;
        qDebug() << "doAuth:" << m_authResult << content.size();
        break;
    case FrameDispatcher::Time:
        m_serverTime = r.serverTime;
        qDebug() << "dotime->utctime:" << m_serverTime;
        break;
    case FrameDispatcher::SendTalk:
        qDebug() << "sendTalk result--->" << r.talkResult;
        break;
    case FrameDispatcher::ListOnline:
        if (r.accepted && m_onlineMap) {
            m_onlineMap->clear();
            for (const FrameDispatcher::Online& online : r.online)
                m_onlineMap->insert(online.userId, online.status);
            qDebug() << "getListOnline->count:" << m_onlineMap->size();
        }
        break;
    case FrameDispatcher::NewNotice:
        if (r.accepted) {
            m_noticeMap = r.notices;
            qDebug() << "doNewNotice->" << m_noticeMap.size();
            emit sendNoticeSig(m_noticeMap);
        }
        break;
    case FrameDispatcher::NewTalk:
        m_chatList.clear();
        if (!r.accepted) {
            qDebug() << "Json Format error:" << content;
            break;
        }
        m_chatList.append(r.chat);
        emit receiveChatMsgInfoSig(m_chatList);
        break;
    case FrameDispatcher::ForcedOffline:
        m_reconnectEnabled = false;
        m_reconnectTimer.stop();
        emit forcedOffLineSig();
        break;
    case FrameDispatcher::OnlineStatusChanged:
        if (r.accepted) {
            for (const FrameDispatcher::Status& s : r.statuses) {
                qDebug() << "doUpdateStatus" << s.userId << s.from << s.status;
                emit changeStatusSig(s.userId, s.from, s.status);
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
    if (m_closingQuietly)
        return;
    if (m_reconnectEnabled)
        m_reconnectTimer.start(m_interval);
}
