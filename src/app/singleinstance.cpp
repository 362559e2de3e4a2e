#include "singleinstance.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {
const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kShownAnswer = QByteArrayLiteral("shown");
// Longer than any request: a peer that sends more is not one of us.
constexpr qint64 kMaxRequest = 64;

QString safeForFileName(QString text)
{
    // Every UTF-16 unit outside [A-Za-z0-9._-] becomes '_'.
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        const bool safe = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
                          (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' || u == u'-';
        if (!safe)
            c = u'_';
    }
    return text;
}

void tellUser(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : SingleInstance(defaultServerPath(), parent)
{
}

SingleInstance::SingleInstance(const QString& serverPath, QObject* parent)
    : QObject(parent)
    , m_path(serverPath)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(uint uid, const QProcessEnvironment& environment)
{
    QString display;
    const QString wayland = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    const QString x11 = environment.value(QStringLiteral("DISPLAY"));
    if (!wayland.isEmpty()) {
        // A name in the runtime folder or a full path: the socket's file names the display.
        display = QStringLiteral("wl-") + QFileInfo(wayland).fileName();
    } else if (!x11.isEmpty()) {
        // ":0", ":0.0" and "unix:0" are one display; a host in front makes another.
        const int colon = x11.lastIndexOf(QLatin1Char(':'));
        QString host = colon >= 0 ? x11.left(colon) : QString();
        QString number = colon >= 0 ? x11.mid(colon + 1) : x11;
        const int dot = number.indexOf(QLatin1Char('.'));
        if (dot >= 0)
            number.truncate(dot);
        if (host == QLatin1String("unix"))
            host.clear();
        display =
            QStringLiteral("x") + (host.isEmpty() ? QString() : host + QLatin1Char('_')) + number;
    } else {
        display = QStringLiteral("none");
    }
    return safeForFileName(QStringLiteral("veredod-%1-%2").arg(uid).arg(display));
}

QString SingleInstance::defaultServerPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(
        serverName(uint(::getuid()), QProcessEnvironment::systemEnvironment()));
}

SingleInstance::Claim SingleInstance::claim()
{
    // Two starts at once must not both find nobody and both listen: the second one's
    // removeServer() would take the first one's socket away.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(kAnswerWaitMs * 2))
        qDebug() << "SingleInstance: no lock on" << lock.error() << ", going on without";

    const Claim claim = askRunningCopy();
    switch (claim) {
    case Claim::Run:
        listen();
        break;
    case Claim::OtherShown:
        tellUser("veredod is already running; its window has been shown.");
        break;
    case Claim::OtherBusy:
        tellUser("veredod is already running but did not answer; no second copy is started.");
        break;
    }
    return claim;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::release()
{
    if (!m_server)
        return;
    // Closing removes the socket file too.
    m_server->close();
}

SingleInstance::Claim SingleInstance::askRunningCopy()
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    // No socket, or one that nobody listens on any more (its copy died): we are the first.
    if (!socket.waitForConnected(kAnswerWaitMs))
        return Claim::Run;
    socket.write(kShowRequest);
    const QDeadlineTimer deadline(kAnswerWaitMs);
    while (!socket.canReadLine() && socket.bytesAvailable() < kMaxRequest &&
           socket.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    if (socket.canReadLine() && socket.readLine(kMaxRequest).trimmed() == kShownAnswer)
        return Claim::OtherShown;
    // It listens but does not answer (busy before its event loop runs, or on its way out).
    return Claim::OtherBusy;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only reached when nobody answered on the path: a file there is a dead copy's.
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path)) {
        qDebug() << "SingleInstance: cannot listen on" << m_path << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
}

void SingleInstance::serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that says nothing is not kept.
    QTimer::singleShot(kAnswerWaitMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() >= kMaxRequest)
                socket->abort();
            return;
        }
        const QByteArray request = socket->readLine(kMaxRequest);
        if (request == kShowRequest) {
            Q_EMIT showRequested();
            socket->write(kShownAnswer + '\n');
        }
        socket->disconnectFromServer();
    });
}
