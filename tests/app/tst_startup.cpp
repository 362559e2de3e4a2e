#include "apppaths.h"
#include "logmanager.h"
#include "messagesound.h"
#include "startup.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The real program, copied to a folder of its own and started from elsewhere.
class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void teardownOrder();
    void dataBesideExecutable();
    void dataRootFromEnvironment();
    void autostartOnlyOnTheFirstRun();
    void soundModuleBesideTheExecutable();

private:
    struct Run
    {
        QStringList logFiles;
        QString log;
        int exitCode = -1;
    };
    // Starts the program, waits until its window is built, then ends it with SIGTERM.
    // Points the program at a closed loopback port, so that no running service offers an
    // update whose dialog would wait for a click.
    static void writeServiceIni(const QString& dir);
    Run runProgram(const QString& exe, const QString& dataRoot, const QProcessEnvironment& env);

    QTemporaryDir m_tmp;
    QProcessEnvironment m_env;
};

void TestStartup::initTestCase()
{
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.remove(QStringLiteral("VEREDOD_HOME"));
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_tmp.filePath(QStringLiteral("xdg-config")));
    m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_tmp.filePath(QStringLiteral("xdg-cache")));
    // A copy of the program running elsewhere on this display is not the one started here.
    const QString runtime = m_tmp.filePath(QStringLiteral("runtime"));
    QVERIFY(AppPaths::makePrivateDir(runtime));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
}

TestStartup::Run TestStartup::runProgram(const QString& exe, const QString& dataRoot,
                                         const QProcessEnvironment& env)
{
    Run run;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_tmp.path()); // not the executable's folder
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(exe, {});
    if (!p.waitForStarted(10000))
        return run;
    const QDir logs(dataRoot + QStringLiteral("/logs"));
    auto readLog = [&] {
        run.logFiles = logs.entryList({QStringLiteral("veredod-*.log")}, QDir::Files, QDir::Name);
        run.log.clear();
        for (const QString& name : run.logFiles) {
            QFile f(logs.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                run.log += QString::fromUtf8(f.readAll());
        }
    };
    readLog();
    const int before = run.log.count(QStringLiteral("installTranslator->"));
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && p.state() != QProcess::NotRunning) {
        readLog();
        if (run.log.count(QStringLiteral("installTranslator->")) > before)
            break;
        QTest::qWait(50);
    }
    p.terminate();
    if (!p.waitForFinished(15000))
        p.kill();
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    readLog();
    return run;
}

void TestStartup::writeServiceIni(const QString& dir)
{
    QVERIFY(QDir().mkpath(dir));
    QFile ini(dir + QStringLiteral("/service.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Service]\nRestHost=127.0.0.1:1\n");
}

void TestStartup::teardownOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("veredod-01010000.log"));
    LogManager::instance()->setLogFile(path);
    qDebug("before teardown");
    QStringList trace;
    Startup::teardown(&trace);
    QCOMPARE(trace, (QStringList{"log", "facemanager", "config", "userinfo", "requestmanager",
                                 "updatemanager"}));
    qDebug("after teardown");
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("before teardown"));
    QVERIFY(!text.contains("after teardown"));
}

void TestStartup::dataBesideExecutable()
{
    const QString appDir = m_tmp.filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(appDir));
    const QString exe = appDir + QStringLiteral("/veredod");
    QVERIFY(QFile::copy(QStringLiteral(VEREDOD_BIN_DIR "/veredod"), exe));
    QFile cfg(appDir + QStringLiteral("/config.ini"));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write("[Config]\nKeys=shift+F2\nCloseHide=true\n");
    cfg.close();
    writeServiceIni(appDir);

    // Two starts, normally within one minute: the second appends to the first one's file.
    Run first = runProgram(exe, appDir, m_env);
    Run second = runProgram(exe, appDir, m_env);
    if (second.logFiles.size() > 1) // the minute turned between them: once more
        second = runProgram(exe, appDir, m_env);
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(second.exitCode, 0);
    QVERIFY(!QFile::exists(m_tmp.filePath(QStringLiteral("logs"))));

    const QRegularExpression name(QStringLiteral("^veredod-\\d{8}\\.log$"));
    QVERIFY(name.match(first.logFiles.value(0)).hasMatch());
    QVERIFY(second.log.count(QStringLiteral("installTranslator-> true")) >= 2);
    // config.ini beside the executable was read: shift+F2 is virtual key 0x71.
    QVERIFY(second.log.contains(QStringLiteral("m_virtualKeyCode-> 113")));
    // SIGTERM took the leave path: the companion was told, then the event loop ended.
    QVERIFY(second.log.contains(QStringLiteral("termination signal-> 15 leaving")));
    QVERIFY(second.log.contains(QStringLiteral("appstop...")));
    QVERIFY(second.log.contains(QStringLiteral("leaving the event loop")));
    for (const QString& line : second.log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        QVERIFY2(
            QRegularExpression(
                QStringLiteral("^(info|Warning|error) \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "))
                .match(line)
                .hasMatch(),
            qPrintable(line));
}

void TestStartup::dataRootFromEnvironment()
{
    const QString home = m_tmp.filePath(QStringLiteral("home"));
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("VEREDOD_HOME"), home);
    writeServiceIni(home);
    const Run run = runProgram(QStringLiteral(VEREDOD_BIN_DIR "/veredod"), home, env);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.logFiles.size(), 1);
    QVERIFY(run.log.contains(QStringLiteral("installTranslator-> true")));
}

// Nothing writes config.ini until the user signs in or saves options, so every such start
// looks like the first; the autostart entry the user switched off must stay off.
void TestStartup::autostartOnlyOnTheFirstRun()
{
    const QString home = m_tmp.filePath(QStringLiteral("firstrun"));
    const QString xdg = m_tmp.filePath(QStringLiteral("firstrun-xdg"));
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("VEREDOD_HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg);
    writeServiceIni(home);
    const QString entry = xdg + QStringLiteral("/autostart/kalvoapp.desktop");
    auto read = [&entry] {
        QFile f(entry);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    QCOMPARE(runProgram(QStringLiteral(VEREDOD_BIN_DIR "/veredod"), home, env).exitCode, 0);
    QVERIFY(read().contains("\nHidden=false\n"));
    QVERIFY(!QFile::exists(home + QStringLiteral("/config.ini")));

    // Switched off by the user, then two more starts.
    QByteArray off = read();
    off.replace("Hidden=false", "Hidden=true");
    off.replace("X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=false");
    {
        QFile f(entry);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(off);
    }
    for (int run = 0; run < 2; ++run)
        QCOMPARE(runProgram(QStringLiteral(VEREDOD_BIN_DIR "/veredod"), home, env).exitCode, 0);
    QCOMPARE(read(), off);
}

void TestStartup::soundModuleBesideTheExecutable()
{
    // The program links no audio library; the first message loads the module that plays,
    // from the executable's folder (the tests' folder is the program's).
    QVERIFY(QFile::exists(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                          MessageSound::moduleName() + QStringLiteral(".so")));
    QVERIFY(MessageSound::play(QStringLiteral("qrc:/Msg.wav"), 1));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
