#include "singleinstance.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// Closes a descriptor when the scope ends.
struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool socketAddress(const QByteArray& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Waits for `events` on `fd` until the deadline; false on time-out or error.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd wanted{fd, events, 0};
        const int ready = ::poll(&wanted, 1, int(deadline.remainingTime()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Held while a start looks for a running copy and takes its place, so that two starts at once
// cannot both find nobody and both listen. The kernel lets go of it when its holder dies, so
// there is never a stale lock to judge; the empty file stays for the next start.
class ClaimLock
{
public:
    explicit ClaimLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd < 0)
            return;
        const QDeadlineTimer deadline(SingleInstance::kAnswerWaitMs * 2);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            QThread::msleep(10);
        }
    }
    ~ClaimLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ClaimLock(const ClaimLock&) = delete;
    ClaimLock& operator=(const ClaimLock&) = delete;

    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd;
};

// One later start's connection: its request line, read within kMaxRequest bytes and the
// answer wait, answered once; then the connection ends.
class PeerConnection : public QObject
{
public:
    PeerConnection(int fd, std::function<void()> onShow, QObject* parent)
        : QObject(parent)
        , m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read)
        , m_onShow(std::move(onShow))
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readSome(); });
        // A peer that says nothing is not kept.
        QTimer::singleShot(SingleInstance::kAnswerWaitMs, this, [this] { finish(); });
    }
    ~PeerConnection() override
    {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }

private:
    void readSome()
    {
        char bytes[kMaxRequest];
        const ssize_t got =
            ::recv(m_fd, bytes, size_t(kMaxRequest - m_request.size()), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got <= 0) {
            finish();
            return;
        }
        m_request.append(bytes, qsizetype(got));
        const qsizetype newline = m_request.indexOf('\n');
        if (newline < 0) {
            if (m_request.size() >= kMaxRequest)
                finish();
            return;
        }
        if (m_request.left(newline + 1) == kShowRequest) {
            m_onShow();
            const QByteArray answer = kShownAnswer + '\n';
            // A few bytes into a new connection's empty buffer: they fit at once.
            [[maybe_unused]] const ssize_t sent = ::send(
                m_fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        finish();
    }

    void finish()
    {
        m_notifier.setEnabled(false);
        deleteLater();
    }

    const int m_fd;
    QSocketNotifier m_notifier;
    std::function<void()> m_onShow;
    QByteArray m_request;
};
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

SingleInstance::~SingleInstance()
{
    release();
}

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
    const ClaimLock lock(m_path + QStringLiteral(".flock"));
    if (!lock.isHeld())
        qDebug() << "SingleInstance: no lock on" << m_path << ", going on without";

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
    return m_listenFd >= 0;
}

void SingleInstance::release()
{
    if (m_listenFd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_listenFd);
    m_listenFd = -1;
    // The socket's file goes with it, unless a later copy has already put its own there.
    const QByteArray path = QFile::encodeName(m_path);
    struct stat now = {};
    if (::lstat(path.constData(), &now) == 0 && now.st_ino == m_socketInode &&
        now.st_dev == m_socketDevice)
        ::unlink(path.constData());
}

SingleInstance::Claim SingleInstance::askRunningCopy() const
{
    sockaddr_un address;
    if (!socketAddress(QFile::encodeName(m_path), address))
        return Claim::Run;
    const FdCloser socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0)
        return Claim::Run;
    // A copy whose queue of connections is full keeps a connect waiting: not for ever.
    const timeval wait{kAnswerWaitMs / 1000, (kAnswerWaitMs % 1000) * 1000};
    ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    // No socket, or one that nobody listens on any more (its copy died): we are the first.
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return Claim::Run;
    if (::send(socket.fd, kShowRequest.constData(), size_t(kShowRequest.size()), MSG_NOSIGNAL) !=
        ssize_t(kShowRequest.size()))
        return Claim::OtherBusy;

    const QDeadlineTimer deadline(kAnswerWaitMs);
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < kMaxRequest &&
           waitFor(socket.fd, POLLIN, deadline)) {
        char bytes[kMaxRequest];
        const ssize_t got = ::recv(socket.fd, bytes, size_t(kMaxRequest - answer.size()), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        answer.append(bytes, qsizetype(got));
    }
    const qsizetype newline = answer.indexOf('\n');
    if (newline >= 0 && answer.left(newline).trimmed() == kShownAnswer)
        return Claim::OtherShown;
    // It listens but does not answer (busy before its event loop runs, or on its way out).
    return Claim::OtherBusy;
}

void SingleInstance::listen()
{
    const QByteArray path = QFile::encodeName(m_path);
    // Made in a folder of this user's alone and then moved into place (over a dead copy's
    // socket, the only kind left there once nobody answered): nobody else can reach the socket
    // at any moment, even where the runtime folder is the shared temporary one.
    QByteArray folder = path + ".XXXXXX";
    sockaddr_un address;
    if (!::mkdtemp(folder.data())) {
        qDebug() << "SingleInstance: cannot listen on" << m_path << std::strerror(errno);
        return;
    }
    const QByteArray inner = folder + "/s";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const bool listening =
        fd >= 0 && socketAddress(inner, address) &&
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd, 16) == 0 && ::chmod(inner.constData(), 0600) == 0 &&
        ::rename(inner.constData(), path.constData()) == 0;
    const int error = errno;
    ::unlink(inner.constData()); // gone already when the move worked
    ::rmdir(folder.constData());
    struct stat placed = {};
    if (!listening || ::lstat(path.constData(), &placed) != 0) {
        qDebug() << "SingleInstance: cannot listen on" << m_path << std::strerror(error);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_listenFd = fd;
    m_socketInode = placed.st_ino;
    m_socketDevice = placed.st_dev;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::acceptPending);
}

void SingleInstance::acceptPending()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: none left
        }
        serve(fd);
    }
}

void SingleInstance::serve(int fd)
{
    // Another user's process is not served, wherever the socket lives.
    ucred peer = {};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
        ::close(fd);
        return;
    }
    new PeerConnection(
        fd, [this] { Q_EMIT showRequested(); }, this);
}
