// The real program on the test's X server, its icon in trayer's tray, against kalvo-service on
// loopback: the desktop session's end (SIGTERM, SIGINT, SIGHUP) with the window closed to the
// tray, and one copy running per user and display.

#include "apppaths.h"
#include "companion.h"
#include "companionstandin.h"
#include "hostileweb.h"
#include "isolatedhome.h"
#include "msgsocket.h"
#include "otherdesktop.h"
#include "programwindows.h"
#include "registry.h"
#include "restrequest.h"
#include "routeserver.h"
#include "serviceprocess.h"
#include "singleinstance.h"
#include "testsession.h"
#include "trayhost.h"
#include "updatemanager.h"
#include "userinfo.h"
#include "wallpaperstandin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {
const QString kAppKey = QStringLiteral("5A1D0E77C3B94F28A6D1E0F4B7C29E31");
const QString kPassword = QStringLiteral("demo123");
// The main window's title.
const QString kTitle = QStringLiteral("珀岚");
constexpr int kWaitMs = 20000; // a bound for waits, never a timing check
// The program gives itself 2 s after a termination signal; this only bounds the wait.
constexpr int kExitBoundMs = 10000;
} // namespace

class TestProgramX11 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void terminationSignalLeaves_data();
    void terminationSignalLeaves();
    void signalsWhileLeaving();
    void signalDuringStartUp_data();
    void signalDuringStartUp();
    void secondStartShowsTheFirst();
    void nextStartAfterAKill();

private:
    // The copy of the program beside its companion stand-in, started with the test's home.
    std::unique_ptr<QProcess> startProgram();
    // Its main window once on the screen; 0 when it did not come.
    xcb_window_t waitForWindow(const QProcess& program);
    // Shown, its icon in the tray, then closed: hidden to the tray, still running.
    xcb_window_t closedToTray(const QProcess& program);
    QString programLog() const;
    void writeConfig(bool autoLogin);
    void writeServiceIni(const ServiceProcess& service);
    void writeServiceHost(const QString& host);
    QString serverPath() const;

    IsolatedHome m_home;
    WallpaperStandIn m_wallpaper{m_home.filePath(QStringLiteral("tools"))};
    SavedEnvironment m_environment;
    TrayHost m_trayHost;
    ServiceProcess m_service;
    QString m_exe;
    QString m_companion;
    std::unique_ptr<QProcess> m_program;
    std::unique_ptr<QProcess> m_second;
};

void TestProgramX11::initTestCase()
{
    QVERIFY(m_home.isValid());
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the xcb platform (the test command runs it under xvfb-run)");
    QVERIFY(m_wallpaper.isValid());
    // The program's socket lives here, apart from any copy the user runs; no session bus
    // reaches it, so its tray is the XEmbed one of trayer; it stays on X.
    const QString runtime = m_home.filePath(QStringLiteral("runtime"));
    QVERIFY(AppPaths::makePrivateDir(runtime));
    m_environment.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    m_environment.set("DBUS_SESSION_BUS_ADDRESS",
                      "unix:path=" + QFile::encodeName(m_home.filePath(QStringLiteral("no-bus"))));
    m_environment.unset("WAYLAND_DISPLAY");

    // The companion is looked for beside the executable: a copy of it with a stand-in there.
    const QString appDir = m_home.filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(appDir));
    m_exe = appDir + QStringLiteral("/veredod");
    QVERIFY(QFile::copy(QStringLiteral(VEREDOD_BIN_DIR "/veredod"), m_exe));
    m_companion = appDir + QLatin1Char('/') + Companion::programName();
    QVERIFY(CompanionStandIn::write(m_companion));

    QVERIFY2(m_service.start(), qPrintable(m_service.lastError()));
    TestSession::useService(m_service.host(), kAppKey);
    QVERIFY(QDir().mkpath(m_home.dataRoot()));
    writeServiceIni(m_service);
    QVERIFY2(m_trayHost.start(), qPrintable(m_trayHost.lastError()));
}

void TestProgramX11::cleanupTestCase()
{
    m_trayHost.stop();
    TestSession::resetSingletons();
    QVERIFY(m_service.stop());
    RestRequest::setHost(QString());
}

void TestProgramX11::init()
{
    for (const char* command : {"start", "stop"})
        QFile::remove(CompanionStandIn::recordPath(m_companion, QLatin1String(command)));
    QDir(AppPaths::logsDir()).removeRecursively();
    writeConfig(false);
    // No automatic sign-in unless a test leaves a token for it.
    Registry::remove(Registry::kalvoKey, QStringLiteral("authtoken"));
}

void TestProgramX11::cleanup()
{
    for (auto* program : {&m_second, &m_program}) {
        if (*program && (*program)->state() != QProcess::NotRunning) {
            (*program)->kill();
            (*program)->waitForFinished(kWaitMs);
        }
        program->reset();
    }
}

std::unique_ptr<QProcess> TestProgramX11::startProgram()
{
    auto program = std::make_unique<QProcess>();
    program->setProcessChannelMode(QProcess::MergedChannels);
    program->setWorkingDirectory(m_home.path());
    program->start(m_exe, {});
    if (!program->waitForStarted(kWaitMs))
        return nullptr;
    return program;
}

xcb_window_t TestProgramX11::waitForWindow(const QProcess& program)
{
    ProgramWindows windows(program.processId());
    xcb_window_t window = 0;
    // What the wait ended on is read below.
    (void)QTest::qWaitFor(
        [&] {
            window = windows.shownTopLevel(kTitle);
            return window != 0 || program.state() == QProcess::NotRunning;
        },
        kWaitMs);
    return window;
}

xcb_window_t TestProgramX11::closedToTray(const QProcess& program)
{
    const xcb_window_t window = waitForWindow(program);
    ProgramWindows windows(program.processId());
    if (!window || !QTest::qWaitFor([&] { return windows.hasEmbeddedWindow(); }, kWaitMs))
        return 0;
    if (!windows.requestClose(window) ||
        !QTest::qWaitFor([&] { return !windows.isShown(window); }, kWaitMs))
        return 0;
    return program.state() == QProcess::Running ? window : 0;
}

QString TestProgramX11::programLog() const
{
    QString text;
    const QDir logs(AppPaths::logsDir());
    const QStringList names = logs.entryList({QStringLiteral("veredod-*.log")}, QDir::Files);
    for (const QString& name : names) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

void TestProgramX11::writeConfig(bool autoLogin)
{
    QFile::remove(AppPaths::configFile());
    QSettings ini(AppPaths::configFile(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("/Config/AutoLogin"), autoLogin);
    ini.setValue(QStringLiteral("/Config/AutoRun"), false);
    ini.setValue(QStringLiteral("/Config/CloseHide"), true);
    ini.setValue(QStringLiteral("/Config/Keys"), QStringLiteral("ctrl+alt+h"));
}

void TestProgramX11::writeServiceIni(const ServiceProcess& service)
{
    writeServiceHost(service.host());
}

void TestProgramX11::writeServiceHost(const QString& host)
{
    QFile ini(AppPaths::serviceFile());
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(QStringLiteral("[Service]\nRestHost=%1\nAppKey=%2\n").arg(host, kAppKey).toUtf8());
}

QString TestProgramX11::serverPath() const
{
    return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
        .filePath(
            SingleInstance::serverName(uint(::getuid()), QProcessEnvironment::systemEnvironment()));
}

void TestProgramX11::terminationSignalLeaves_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("lookUpsHang"); // the service drips every person look-up
    QTest::newRow("SIGTERM, signed in") << int(SIGTERM) << true << false;
    QTest::newRow("SIGTERM, signed in, look-ups hanging") << int(SIGTERM) << true << true;
    QTest::newRow("SIGINT") << int(SIGINT) << false << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false << false;
}

void TestProgramX11::terminationSignalLeaves()
{
    QFETCH(int, signal);
    QFETCH(bool, signedIn);
    QFETCH(bool, lookUpsHang);

    // In front of the service, a byte of each look-up's answer every few seconds.
    const quint16 servicePort = quint16(m_service.host().section(u':', -1).toUInt());
    std::unique_ptr<HostileWeb> front;
    const auto restore = qScopeGuard([this] { writeServiceIni(m_service); });
    if (lookUpsHang) {
        front = std::make_unique<HostileWeb>(servicePort);
        front->drip("/apps/veziror/profile/get", 3000);
        writeServiceHost(QStringLiteral("127.0.0.1:%1").arg(front->port()));
    }

    std::unique_ptr<OtherDesktop> demo2;
    std::unique_ptr<QSignalSpy> seen;
    qint64 demo = -1;
    if (signedIn) {
        // The program signs in by itself with the token a sign-in here left behind, as
        // after an earlier run with automatic sign-in.
        QVERIFY(TestSession::signIn(QStringLiteral("demo"), kPassword, kAppKey));
        demo = UserInfo::instance()->userid();
        QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("latestuser"), "demo"));
        QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("authtoken"),
                                   UserInfo::instance()->authToken()));
        const QString folder = AppPaths::userDataDir() + QStringLiteral("/demo");
        QVERIFY(QDir().mkpath(folder));
        QSettings info(folder + QStringLiteral("/info.ini"), QSettings::IniFormat);
        info.setValue(QStringLiteral("/info/AutoLogin"), true);
        info.setValue(QStringLiteral("/info/UserName"), QStringLiteral("demo"));
        info.sync();
        writeConfig(true);
        if (lookUpsHang) {
            // A contact coming on-line asks for a reminder, and so for a look-up.
            QSettings ini(AppPaths::configFile(), QSettings::IniFormat);
            ini.setValue(QStringLiteral("/Config/OnlineRemind"), true);
        }
        // A friend who sees demo come and go.
        demo2 = OtherDesktop::signIn(QStringLiteral("demo2"), kPassword, kAppKey);
        QVERIFY(demo2);
        seen = std::make_unique<QSignalSpy>(&demo2->socket, &MsgSocket::changeStatusSig);
    }
    auto presence = [&seen, demo](bool online) {
        for (const QList<QVariant>& change : *seen) {
            if (change.at(0).toLongLong() == demo && (change.at(2).toInt() == 1) == online)
                return true;
        }
        return false;
    };

    m_program = startProgram();
    QVERIFY(m_program);
    if (signedIn)
        QTRY_VERIFY_WITH_TIMEOUT(presence(true), kWaitMs);
    QVERIFY2(closedToTray(*m_program), m_program->readAll().constData());
    std::unique_ptr<OtherDesktop> demo5;
    if (lookUpsHang) {
        demo5 = OtherDesktop::signIn(QStringLiteral("demo5"), kPassword, kAppKey);
        QVERIFY(demo5);
        const auto lookingUp = [&front] {
            for (const QByteArray& target : front->targets()) {
                if (target.startsWith("/apps/veziror/profile/get"))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(lookingUp(), kWaitMs);
    }

    QCOMPARE(::kill(pid_t(m_program->processId()), signal), 0);
    QVERIFY(m_program->waitForFinished(kExitBoundMs));
    QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
    // Its own leave path ended it, not the deadline, whatever look-up was still on its way.
    QCOMPARE(m_program->exitCode(), 0);

    // The companion was told, the leave path ran to the end of the event loop and was logged.
    QTRY_VERIFY_WITH_TIMEOUT(
        !CompanionStandIn::record(m_companion, QStringLiteral("stop")).isEmpty(), kWaitMs);
    QCOMPARE(CompanionStandIn::record(m_companion, QStringLiteral("stop")),
             QByteArray("stop\n") + kAppKey.toUtf8() + '\n');
    const QString log = programLog();
    QVERIFY2(log.contains(QStringLiteral("termination signal-> %1 leaving").arg(signal)),
             qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("leaving the event loop")));
    if (signedIn) {
        // The server took the "logout": the friend sees demo go.
        QTRY_VERIFY_WITH_TIMEOUT(presence(false), kWaitMs);
    }
}

void TestProgramX11::signalsWhileLeaving()
{
    m_program = startProgram();
    QVERIFY(m_program);
    const xcb_window_t window = waitForWindow(*m_program);
    QVERIFY(window);
    ProgramWindows windows(m_program->processId());

    const pid_t pid = pid_t(m_program->processId());
    QCOMPARE(::kill(pid, SIGTERM), 0);
    // Leaving has begun once the window is gone; more signals come in the grace second.
    QTRY_VERIFY_WITH_TIMEOUT(!windows.isShown(window), kWaitMs);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::kill(pid, signal);
    QVERIFY(m_program->waitForFinished(kExitBoundMs));
    QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(programLog().count(QStringLiteral("appstop...")), 1);
}

void TestProgramX11::signalDuringStartUp_data()
{
    // Start-up is still busy with the version check: its answer held by the service, or its
    // offer open beside the main window.
    QTest::addColumn<bool>("held");
    QTest::newRow("version answer held") << true;
    QTest::newRow("update offer open") << false;
}

void TestProgramX11::signalDuringStartUp()
{
    QFETCH(bool, held);
    // A newer version on offer, or a service that takes the version request and never answers
    // it (everything else it refuses at once).
    ServiceProcess offering;
    RouteServer holding;
    if (held) {
        RouteServer::Route version;
        version.path = "/apps/veziror/help/version";
        version.body = R"({"Version":"99.0.0"})";
        version.gate = 2; // asked once: held until the server goes
        holding.add(version);
        writeServiceHost(QString::fromLatin1(holding.hostPort()));
    } else {
        offering.setExtraArguments({QStringLiteral("--offer-version"), QStringLiteral("99.0.0")});
        QVERIFY2(offering.start(), qPrintable(offering.lastError()));
        writeServiceIni(offering);
    }
    QVERIFY(Registry::setValue(UpdateManager::versionKey, UpdateManager::versionName,
                               QStringLiteral("1.0.0")));
    const auto restore = qScopeGuard([this] {
        writeServiceIni(m_service);
        Registry::setValue(UpdateManager::versionKey, UpdateManager::versionName,
                           UpdateManager::builtinVersion);
    });

    m_program = startProgram();
    QVERIFY(m_program);
    // The main window does not wait for the answer.
    QVERIFY2(waitForWindow(*m_program), m_program->readAll().constData());
    ProgramWindows windows(m_program->processId());
    if (held) {
        const auto asked = [&holding] {
            for (const QByteArray& target : holding.targets()) {
                if (target.startsWith("/apps/veziror/help/version"))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(asked(), kWaitMs);
        QVERIFY(windows.topLevels(QStringLiteral("在线升级")).isEmpty());
    } else {
        // The offer comes beside it once the answer is in.
        QTRY_VERIFY_WITH_TIMEOUT(windows.shownTopLevel(QStringLiteral("在线升级")) != 0, kWaitMs);
    }

    QCOMPARE(::kill(pid_t(m_program->processId()), SIGTERM), 0);
    QVERIFY(m_program->waitForFinished(kExitBoundMs));
    QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
    // Its own leave path ended it, not the deadline: the held request did not hold it.
    const QByteArray said = m_program->readAll();
    const QString log = programLog();
    QVERIFY2(m_program->exitCode() == 0, said.constData());
    QVERIFY(!said.contains("still running after a termination signal"));
    QVERIFY2(log.contains(QStringLiteral("termination signal-> 15 leaving")),
             qPrintable(log.right(2000)));
    QVERIFY(QFileInfo::exists(CompanionStandIn::recordPath(m_companion, QStringLiteral("stop"))));
}

void TestProgramX11::secondStartShowsTheFirst()
{
    m_program = startProgram();
    QVERIFY(m_program);
    const xcb_window_t window = closedToTray(*m_program);
    QVERIFY2(window, m_program->readAll().constData());

    m_second = startProgram();
    QVERIFY(m_second);
    QVERIFY(m_second->waitForFinished(kWaitMs));
    QCOMPARE(m_second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_second->exitCode(), 0);
    const QByteArray said = m_second->readAll();
    QVERIFY2(said.contains("veredod is already running; its window has been shown."),
             said.constData());

    ProgramWindows windows(m_program->processId());
    QTRY_VERIFY_WITH_TIMEOUT(windows.isShown(window), kWaitMs);
    QCOMPARE(m_program->state(), QProcess::Running);
}

void TestProgramX11::nextStartAfterAKill()
{
    m_program = startProgram();
    QVERIFY(m_program);
    QVERIFY(waitForWindow(*m_program));
    ::kill(pid_t(m_program->processId()), SIGKILL);
    QVERIFY(m_program->waitForFinished(kWaitMs));
    // What the killed copy left behind: its socket, with nobody listening.
    QVERIFY(QFileInfo(serverPath()).exists());

    m_program = startProgram();
    QVERIFY(m_program);
    QVERIFY2(waitForWindow(*m_program), m_program->readAll().constData());
    QCOMPARE(m_program->state(), QProcess::Running);

    // It took the socket over: the start after it finds it.
    m_second = startProgram();
    QVERIFY(m_second);
    QVERIFY(m_second->waitForFinished(kWaitMs));
    QCOMPARE(m_second->exitCode(), 0);
    QVERIFY(m_second->readAll().contains("already running"));
    QCOMPARE(m_program->state(), QProcess::Running);
}

QTEST_MAIN(TestProgramX11)
#include "tst_program_x11.moc"
