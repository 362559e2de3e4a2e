// One copy per user and display: the later start, run on a thread of its own as another
// process would, against the first one's socket served by this thread's event loop.

#include "singleinstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr int kWaitMs = 20000; // a bound for waits, never a timing check

// Another start, which blocks until it knows: run off this thread, so that this one serves.
std::future<SingleInstance::Claim> laterStart(const QString& path)
{
    return std::async(std::launch::async, [path] {
        SingleInstance later(path);
        return later.claim();
    });
}

// A listening socket at `path`, as another copy would leave it; -1 when it cannot be made.
int listenAt(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    if (fd < 0 || size_t(encoded.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool isDone(const std::future<SingleInstance::Claim>& future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

QProcessEnvironment environment(const QStringList& variables)
{
    QProcessEnvironment env;
    for (const QString& variable : variables) {
        const int equals = variable.indexOf(QLatin1Char('='));
        env.insert(variable.left(equals), variable.mid(equals + 1));
    }
    return env;
}
} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void namePerUserAndDisplay_data();
    void namePerUserAndDisplay();
    void laterStartShowsTheFirst();
    void socketOfADeadCopyIsTakenOver();
    void copyOnItsWayOutLetsTheNextStartRun();
    void socketIsTheUsersAlone();
    void releaseLeavesALaterCopysSocket();
    void silentCopyIsLeftAlone();
    void strangerIsDropped_data();
    void strangerIsDropped();

private:
    QString socketPath(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    QTemporaryDir m_dir;
};

void TestSingleInstance::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestSingleInstance::namePerUserAndDisplay_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<bool>("same");
    QTest::newRow("screen number")
        << QStringList{"DISPLAY=:0"} << QStringList{"DISPLAY=:0.0"} << true;
    QTest::newRow("unix host") << QStringList{"DISPLAY=:0"} << QStringList{"DISPLAY=unix:0"}
                               << true;
    QTest::newRow("other display")
        << QStringList{"DISPLAY=:0"} << QStringList{"DISPLAY=:1"} << false;
    QTest::newRow("forwarded display")
        << QStringList{"DISPLAY=:10"} << QStringList{"DISPLAY=localhost:10.0"} << false;
    QTest::newRow("other Wayland display")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"}
        << QStringList{"WAYLAND_DISPLAY=wayland-1", "DISPLAY=:0"} << false;
    QTest::newRow("Wayland session, its XWayland display")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"}
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:1"} << true;
    QTest::newRow("Wayland display as a path")
        << QStringList{"WAYLAND_DISPLAY=wayland-0"}
        << QStringList{"WAYLAND_DISPLAY=/run/user/1000/wayland-0"} << true;
    QTest::newRow("Wayland and X")
        << QStringList{"WAYLAND_DISPLAY=wayland-0"} << QStringList{"DISPLAY=:0"} << false;
}

void TestSingleInstance::namePerUserAndDisplay()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(bool, same);
    const QString a = SingleInstance::serverName(1000, environment(first));
    const QString b = SingleInstance::serverName(1000, environment(second));
    QCOMPARE(a == b, same);
    // Another user on the same display has a socket of its own.
    QVERIFY(SingleInstance::serverName(1001, environment(first)) != a);
    for (const QString& name : {a, b}) {
        QVERIFY2(!name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('.')),
                 qPrintable(name));
    }
}

void TestSingleInstance::laterStartShowsTheFirst()
{
    const QString path = socketPath("first");
    SingleInstance first(path);
    QCOMPARE(first.claim(), SingleInstance::Claim::Run);
    QVERIFY(first.isListening());
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    for (int start = 1; start <= 2; ++start) {
        auto later = laterStart(path);
        QTRY_VERIFY_WITH_TIMEOUT(isDone(later), kWaitMs);
        QCOMPARE(later.get(), SingleInstance::Claim::OtherShown);
        QCOMPARE(shown.count(), start);
    }
    QVERIFY(first.isListening());
}

void TestSingleInstance::copyOnItsWayOutLetsTheNextStartRun()
{
    // "退出", then a start at once: the leaving copy shows nothing and the new one runs.
    const QString path = socketPath("leaving");
    SingleInstance leaving(path);
    QCOMPARE(leaving.claim(), SingleInstance::Claim::Run);
    QSignalSpy shown(&leaving, &SingleInstance::showRequested);
    leaving.release();
    QVERIFY(!leaving.isListening());

    auto next = laterStart(path);
    QTRY_VERIFY_WITH_TIMEOUT(isDone(next), kWaitMs);
    QCOMPARE(next.get(), SingleInstance::Claim::Run);
    QCOMPARE(shown.count(), 0);
}

void TestSingleInstance::socketIsTheUsersAlone()
{
    // Even in a folder others can enter (the shared temporary folder when the session has no
    // runtime folder), only the user can reach the socket, and nothing is left beside it but
    // the claim's lock.
    QTemporaryDir open;
    QVERIFY(open.isValid());
    QVERIFY(QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7777)));
    const QString path = open.filePath(QStringLiteral("veredod"));
    SingleInstance first(path);
    QCOMPARE(first.claim(), SingleInstance::Claim::Run);
    QCOMPARE(QFileInfo(path).permissions() & QFileDevice::Permissions(0x0077),
             QFileDevice::Permissions());
    QCOMPARE(QDir(open.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             (QStringList{"veredod", "veredod.flock"}));
}

void TestSingleInstance::releaseLeavesALaterCopysSocket()
{
    // The copy on its way out lets go after a new start has put its socket there: the new
    // copy's socket stays, and later starts find it.
    const QString path = socketPath("replaced");
    SingleInstance leaving(path);
    QCOMPARE(leaving.claim(), SingleInstance::Claim::Run);
    const QString beside = socketPath("replaced-new");
    const int fd = listenAt(beside);
    QVERIFY(fd >= 0);
    QCOMPARE(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(path).constData()),
             0);
    leaving.release();
    QVERIFY(QFileInfo::exists(path));
    ::close(fd);
}

void TestSingleInstance::socketOfADeadCopyIsTakenOver()
{
    // What a copy killed with SIGKILL leaves: the socket's file, with nobody listening.
    const QString path = socketPath("dead");
    const int fd = listenAt(path);
    QVERIFY(fd >= 0);
    ::close(fd);
    QVERIFY(QFileInfo(path).exists());

    SingleInstance next(path);
    QCOMPARE(next.claim(), SingleInstance::Claim::Run);
    QVERIFY(next.isListening());
    // And it is found there by the start after it.
    QSignalSpy shown(&next, &SingleInstance::showRequested);
    auto later = laterStart(path);
    QTRY_VERIFY_WITH_TIMEOUT(isDone(later), kWaitMs);
    QCOMPARE(later.get(), SingleInstance::Claim::OtherShown);
    QCOMPARE(shown.count(), 1);
}

void TestSingleInstance::silentCopyIsLeftAlone()
{
    // A copy that is alive but not answering yet (its start-up has no event loop running):
    // the later start ends all the same, and the socket stays the running copy's.
    const QString path = socketPath("silent");
    QLocalServer silent;
    QVERIFY(silent.listen(path));
    auto later = laterStart(path);
    QTRY_VERIFY_WITH_TIMEOUT(isDone(later), kWaitMs);
    QCOMPARE(later.get(), SingleInstance::Claim::OtherBusy);
    QVERIFY(QFileInfo(path).exists());
    QVERIFY(silent.hasPendingConnections());
}

void TestSingleInstance::strangerIsDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("another request") << QByteArray("hide\n");
    QTest::newRow("endless line") << QByteArray(200, 'x');
    QTest::newRow("nothing at all") << QByteArray();
}

void TestSingleInstance::strangerIsDropped()
{
    QFETCH(QByteArray, bytes);
    const QString path = socketPath("strangers");
    SingleInstance first(path);
    QCOMPARE(first.claim(), SingleInstance::Claim::Run);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    auto stranger = std::async(std::launch::async, [path, bytes] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(kWaitMs))
            return false;
        if (!bytes.isEmpty()) {
            socket.write(bytes);
            socket.waitForBytesWritten(kWaitMs);
        }
        // The copy ends the connection and shows nothing.
        return socket.state() == QLocalSocket::UnconnectedState ||
               socket.waitForDisconnected(kWaitMs);
    });
    QTRY_VERIFY_WITH_TIMEOUT(
        stranger.wait_for(std::chrono::seconds(0)) == std::future_status::ready, kWaitMs);
    QVERIFY(stranger.get());
    QCOMPARE(shown.count(), 0);

    // A real start after it is still served.
    auto later = laterStart(path);
    QTRY_VERIFY_WITH_TIMEOUT(isDone(later), kWaitMs);
    QCOMPARE(later.get(), SingleInstance::Claim::OtherShown);
    QCOMPARE(shown.count(), 1);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
