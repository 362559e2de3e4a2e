// The Debian package made from this build with CPack, unpacked into a temporary root as dpkg
// would install it: what it holds, the dependencies dpkg-shlibdeps found, the menu entry and
// metainfo as their validators and a menu read them, and the unpacked programs running: the
// service on free loopback ports, the program on the test's X server with its data in the
// user's data folder. Ends with a table of what was checked.

#include "apppaths.h"
#include "isolatedhome.h"
#include "messagesound.h"
#include "programwindows.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {
const QString kAppId = QStringLiteral("org.kalvo.veredod");
// The main window's title.
const QString kTitle = QStringLiteral("珀岚");
// Bounds for waits, never timing checks: CPack runs dpkg-shlibdeps over every binary.
constexpr int kPackMs = 300000;
constexpr int kWaitMs = 30000;

struct Result
{
    int code = -1;
    QByteArray output; // standard output and error together
};

Result run(const QString& program, const QStringList& arguments, int boundMs = kWaitMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Result result;
    if (!process.waitForStarted(kWaitMs)) {
        result.output = process.errorString().toUtf8();
        return result;
    }
    if (!process.waitForFinished(boundMs)) {
        process.kill();
        process.waitForFinished(kWaitMs);
        result.output = "no end within the bound: " + process.readAll();
        return result;
    }
    result.output = process.readAll();
    if (process.exitStatus() == QProcess::NormalExit)
        result.code = process.exitCode();
    return result;
}

// "Key=value" lines of the [Desktop Entry] group.
QMap<QString, QString> desktopEntry(const QString& path)
{
    QMap<QString, QString> entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    bool inGroup = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (inGroup && eq > 0)
            entry.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return entry;
}

QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}
} // namespace

class TestPackage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void holdsTheInstalledLayout_data();
    void holdsTheInstalledLayout();
    void dependsOnWhatTheBinariesLink();
    void menuEntryValidates();
    void metainfoValidates();
    void soundModuleIsFoundFromTheProgram();
    void installedProgramShowsItsWindow();

private:
    QString unpacked(const QString& path) const { return m_root + QLatin1Char('/') + path; }
    QString tool(const QString& name);
    void record(const QString& check, const QString& outcome);

    IsolatedHome m_home;
    QTemporaryDir m_work;
    QString m_deb;
    QString m_root;
    QList<QPair<QString, QString>> m_table;
};

QString TestPackage::tool(const QString& name)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        qWarning("%s is missing: scripts/setup installs it", qPrintable(name));
    return path;
}

void TestPackage::record(const QString& check, const QString& outcome)
{
    m_table.append({check, outcome});
}

void TestPackage::initTestCase()
{
#ifdef VEREDOD_SANITIZED_BUILD
    QSKIP("the package is made from the default build; this sanitizer build is not packaged");
#endif
    QVERIFY(m_home.isValid());
    QVERIFY(m_work.isValid());
    const QString dpkgDeb = tool(QStringLiteral("dpkg-deb"));
    QVERIFY(!dpkgDeb.isEmpty());
    // dpkg-shlibdeps finds the binaries with `file`.
    QVERIFY2(!tool(QStringLiteral("file")).isEmpty(), "CPack's DEB generator needs `file`");

    // The package of the binaries this build made, as scripts/package makes it from its own
    // build: no second compile.
    const QString out = m_work.filePath(QStringLiteral("out"));
    const Result pack =
        run(QStringLiteral(VEREDOD_CPACK),
            {QStringLiteral("--config"), QStringLiteral(VEREDOD_BUILD_DIR "/CPackConfig.cmake"),
             QStringLiteral("-B"), out},
            kPackMs);
    QVERIFY2(pack.code == 0, pack.output.constData());
    const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    m_deb = QDir(out).filePath(debs.first());
    record(QStringLiteral("CPack made the package from this build"), debs.first());

    m_root = m_work.filePath(QStringLiteral("root"));
    const Result unpack = run(dpkgDeb, {QStringLiteral("-x"), m_deb, m_root});
    QVERIFY2(unpack.code == 0, unpack.output.constData());
    record(QStringLiteral("dpkg-deb -x into a temporary root"), QStringLiteral("ok"));
}

void TestPackage::cleanup()
{
    if (QTest::currentTestFailed())
        m_table.append({QString::fromLatin1(QTest::currentTestFunction()) +
                            (QTest::currentDataTag() ? QStringLiteral(" (%1)").arg(
                                                           QLatin1String(QTest::currentDataTag()))
                                                     : QString()),
                        QStringLiteral("FAILED")});
}

void TestPackage::cleanupTestCase()
{
    if (m_table.isEmpty())
        return;
    std::printf("\n%-62s %s\n", "package check", "result");
    std::printf("%-62s %s\n", QByteArray(62, '-').constData(), QByteArray(24, '-').constData());
    for (const auto& [check, outcome] : std::as_const(m_table))
        std::printf("%-62s %s\n", qPrintable(check), qPrintable(outcome));
    std::printf("\n");
    std::fflush(stdout);
}

void TestPackage::holdsTheInstalledLayout_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<int>("iconSize"); // 0: not an icon; -1: scalable

    QTest::newRow("program") << QStringLiteral("usr/bin/veredod") << true << 0;
    QTest::newRow("service") << QStringLiteral("usr/bin/kalvo-service") << true << 0;
    QTest::newRow("sound module") << QStringLiteral("usr/lib/veredod/veredod-sound.so") << false
                                  << 0;
    QTest::newRow("menu entry") << QStringLiteral("usr/share/applications/%1.desktop").arg(kAppId)
                                << false << 0;
    QTest::newRow("metainfo") << QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(kAppId)
                              << false << 0;
    QTest::newRow("scalable icon")
        << QStringLiteral("usr/share/icons/hicolor/scalable/apps/%1.svg").arg(kAppId) << false
        << -1;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QTest::addRow("icon %d", size)
            << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId)
            << false << size;
    }
}

void TestPackage::holdsTheInstalledLayout()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    QFETCH(int, iconSize);

    const QFileInfo info(unpacked(path));
    QVERIFY2(info.isFile(), qPrintable(path));
    QCOMPARE(info.isExecutable(), executable);
    if (iconSize > 0) {
        // A menu asks the theme for this size and gets exactly that picture.
        const QImage icon(info.filePath());
        QCOMPARE(icon.size(), QSize(iconSize, iconSize));
        QVERIFY(icon.hasAlphaChannel());
    } else if (iconSize < 0) {
        // Drawn at any size, as a menu does with the scalable one (Qt's SVG plug-in).
        QVERIFY2(QImageReader::supportedImageFormats().contains("svg"),
                 "Qt's SVG image plug-in is missing (qt6-svg-dev; scripts/setup installs it)");
        QImageReader reader(info.filePath());
        reader.setScaledSize(QSize(96, 96));
        const QImage icon = reader.read();
        QVERIFY2(!icon.isNull(), qPrintable(reader.errorString()));
        QVERIFY(icon.hasAlphaChannel());
        // The clock face's centre is drawn, the corners outside the rounded tile are not.
        QCOMPARE(qAlpha(icon.pixel(48, 48)), 255);
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    }
    record(QStringLiteral("/") + path, QStringLiteral("present"));
}

void TestPackage::dependsOnWhatTheBinariesLink()
{
    const Result field = run(tool(QStringLiteral("dpkg-deb")),
                             {QStringLiteral("-f"), m_deb, QStringLiteral("Depends")});
    QCOMPARE(field.code, 0);
    QStringList names;
    for (const QString& dependency : QString::fromUtf8(field.output).split(QLatin1Char(',')))
        names << dependency.trimmed().section(QLatin1Char(' '), 0, 0);
    // One library of each binary: the program, the service, the sound module; the SQLite
    // driver is a plug-in no linker sees.
    for (const char* name :
         {"libqt6widgets6", "libqt6sql6", "libqt6multimedia6", "libqt6sql6-sqlite", "libc6"}) {
        QVERIFY2(names.contains(QLatin1String(name)),
                 qPrintable(QStringLiteral("%1 not in Depends: %2")
                                .arg(QLatin1String(name), QString::fromUtf8(field.output))));
    }
    record(QStringLiteral("Depends from dpkg-shlibdeps"),
           QStringLiteral("%1 packages").arg(names.size()));
}

void TestPackage::menuEntryValidates()
{
    const QString path = unpacked(QStringLiteral("usr/share/applications/%1.desktop").arg(kAppId));
    const QString validator = tool(QStringLiteral("desktop-file-validate"));
    QVERIFY(!validator.isEmpty());
    const Result check = run(validator, {path});
    // It prints hints as well as errors; the entry has neither.
    QVERIFY2(check.code == 0 && check.output.trimmed().isEmpty(), check.output.constData());
    record(QStringLiteral("desktop-file-validate"), QStringLiteral("passed"));

    // What a menu reads of it leads to the package's own program and icon.
    const QMap<QString, QString> entry = desktopEntry(path);
    const QStringList categories =
        entry.value(QStringLiteral("Categories")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QVERIFY(categories.contains(QStringLiteral("Network")));
    QVERIFY(categories.contains(QStringLiteral("InstantMessaging")));
    QVERIFY(!entry.value(QStringLiteral("Name")).isEmpty());
    QCOMPARE(entry.value(QStringLiteral("Name[zh_CN]")), QStringLiteral("卡沃珀岚"));
    const QString program = entry.value(QStringLiteral("Exec")).section(QLatin1Char(' '), 0, 0);
    QVERIFY2(QFileInfo(unpacked(QStringLiteral("usr/bin/") + program)).isExecutable(),
             qPrintable(program));
    const QString icon = entry.value(QStringLiteral("Icon"));
    QVERIFY2(QFile::exists(
                 unpacked(QStringLiteral("usr/share/icons/hicolor/48x48/apps/%1.png").arg(icon))),
             qPrintable(icon));
    record(QStringLiteral("menu entry: categories, names, Exec, Icon"),
           QStringLiteral("%1, %2").arg(program, icon));
}

void TestPackage::metainfoValidates()
{
    const QString path = unpacked(QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(kAppId));
    const QString validator = tool(QStringLiteral("appstreamcli"));
    QVERIFY(!validator.isEmpty());
    const Result check = run(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                         QStringLiteral("--pedantic"), path});
    QVERIFY2(check.code == 0, check.output.constData());
    // Pedantic hints do not fail the validator; the file has none.
    QVERIFY2(!check.output.contains("P:") && !check.output.contains("I:"),
             check.output.constData());
    record(QStringLiteral("appstreamcli validate --no-net"), QStringLiteral("passed"));

    // Its launchable is the menu entry of the same package.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(file.readAll());
    const QRegularExpression launchable(
        QStringLiteral("<launchable type=\"desktop-id\">([^<]+)</launchable>"));
    const QRegularExpressionMatch match = launchable.match(xml);
    QVERIFY(match.hasMatch());
    QVERIFY2(QFile::exists(unpacked(QStringLiteral("usr/share/applications/") + match.captured(1))),
             qPrintable(match.captured(1)));
    QVERIFY(xml.contains(QStringLiteral("<id>%1</id>").arg(kAppId)));
    record(QStringLiteral("metainfo launches the packaged menu entry"), match.captured(1));

    // Software centres show the newest release: the one packaged (releases go newest first).
    const Result version = run(tool(QStringLiteral("dpkg-deb")),
                               {QStringLiteral("-f"), m_deb, QStringLiteral("Version")});
    QCOMPARE(version.code, 0);
    const QRegularExpressionMatch release =
        QRegularExpression(QStringLiteral("<release version=\"([^\"]+)\"")).match(xml);
    QVERIFY(release.hasMatch());
    QCOMPARE(release.captured(1), QString::fromUtf8(version.output.trimmed()));
    record(QStringLiteral("metainfo's newest release is the package's version"),
           release.captured(1));
}

void TestPackage::soundModuleIsFoundFromTheProgram()
{
    // The program's own lookup, from where the package puts the program.
    const QString bin = unpacked(QStringLiteral("usr/bin"));
    QVERIFY(AppPaths::isInstalledLayout(bin));
    QLibrary module(AppPaths::moduleDirFor(bin) + QLatin1Char('/') + MessageSound::moduleName());
    QVERIFY2(module.resolve("veredod_play_sound"), qPrintable(module.errorString()));
    record(QStringLiteral("sound module found from /usr/bin"),
           QDir(m_root).relativeFilePath(module.fileName()));
}

void TestPackage::installedProgramShowsItsWindow()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the xcb platform (the test command runs it under xvfb-run)");

    // The packaged service, as the README has a user try it: free loopback ports, a fresh
    // database of the test's own.
    QProcess service;
    service.start(unpacked(QStringLiteral("usr/bin/kalvo-service")),
                  {QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--msg-port"),
                   QStringLiteral("0"), QStringLiteral("--db"),
                   m_work.filePath(QStringLiteral("service.db"))});
    const auto stopService = qScopeGuard([&] {
        service.terminate();
        if (!service.waitForFinished(kWaitMs))
            service.kill();
    });
    QVERIFY(service.waitForStarted(kWaitMs));
    QRegularExpressionMatch listening;
    QByteArray said;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     said += service.readAllStandardOutput();
                     listening = QRegularExpression(QStringLiteral("listening http=(\\d+)"))
                                     .match(QString::fromUtf8(said));
                     return listening.hasMatch() || service.state() == QProcess::NotRunning;
                 },
                 kWaitMs) &&
                 listening.hasMatch(),
             service.readAllStandardError().constData());
    const QString restHost = QStringLiteral("127.0.0.1:") + listening.captured(1);
    record(QStringLiteral("packaged kalvo-service listens on loopback"), restHost);

    // The installed program keeps its data in the user's data folder, never beside itself:
    // tell it there where the service is.
    const QString dataRoot = m_home.filePath(QStringLiteral("share/veredod"));
    QVERIFY(QDir().mkpath(dataRoot));
    QFile ini(dataRoot + QStringLiteral("/service.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Service]\nRestHost=" + restHost.toLatin1() + "\n");
    ini.close();
    const QStringList packagedFiles = filesBelow(m_root);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("VEREDOD_HOME"));
    // No session bus: the developer's keyring, tray and notifications stay out of it.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + m_home.filePath(QStringLiteral("no-bus")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setWorkingDirectory(m_home.path());
    program.start(unpacked(QStringLiteral("usr/bin/veredod")), {});
    const auto stopProgram = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(kWaitMs);
        }
    });
    QVERIFY(program.waitForStarted(kWaitMs));

    ProgramWindows windows(program.processId());
    QVERIFY(windows.isValid());
    xcb_window_t window = 0;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     window = windows.shownTopLevel(kTitle);
                     return window != 0 || program.state() == QProcess::NotRunning;
                 },
                 kWaitMs) &&
                 window != 0,
             program.readAll().constData());
    record(QStringLiteral("unpacked /usr/bin/veredod shows its window"),
           QStringLiteral("0x%1 \"%2\"").arg(window, 0, 16).arg(kTitle));

    // The menu entry's StartupWMClass is the class the window carries.
    const QString xprop = tool(QStringLiteral("xprop"));
    QVERIFY(!xprop.isEmpty());
    const Result wmClass =
        run(xprop, {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_CLASS")});
    QCOMPARE(wmClass.code, 0);
    const QString startupClass =
        desktopEntry(unpacked(QStringLiteral("usr/share/applications/%1.desktop").arg(kAppId)))
            .value(QStringLiteral("StartupWMClass"));
    QVERIFY(!startupClass.isEmpty());
    QVERIFY2(wmClass.output.contains('"' + startupClass.toUtf8() + '"'),
             wmClass.output.constData());
    record(QStringLiteral("window class matches StartupWMClass"), startupClass);

    // Its start wrote its log into the user's data folder and nothing into its own folders.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return !QDir(dataRoot + QStringLiteral("/logs"))
                                 .entryList({QStringLiteral("veredod-*.log")}, QDir::Files)
                                 .isEmpty();
                 },
                 kWaitMs),
             qPrintable(filesBelow(dataRoot).join(QLatin1Char(' '))));
    QCOMPARE(filesBelow(m_root), packagedFiles);
    record(QStringLiteral("data in the user's data folder, none in /usr"),
           QStringLiteral("$XDG_DATA_HOME/veredod"));

    // A termination signal takes the leave path and ends it cleanly.
    program.terminate();
    QVERIFY(program.waitForFinished(kWaitMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    record(QStringLiteral("SIGTERM ends it"), QStringLiteral("status 0"));
}

QTEST_MAIN(TestPackage)
#include "tst_package.moc"
