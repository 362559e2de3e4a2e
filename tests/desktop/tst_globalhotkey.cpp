#include "globalhotkey.h"
#include "portalshortcut.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

namespace {
QStringList g_lines;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_lines.append(message);
}
} // namespace

// Where no global hotkey can exist (here: offscreen) the program runs on without one and says
// so once; which route a session takes; the combination in the portal's trigger syntax.
class TestGlobalHotkey : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void withoutX11RunsOnAndLogsOnce();
    void routeForTheSession_data();
    void routeForTheSession();
    void portalTriggerText_data();
    void portalTriggerText();
};

void TestGlobalHotkey::initTestCase()
{
    // An X11 session, whatever desktop runs the tests.
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_SESSION_TYPE", "x11");
}

void TestGlobalHotkey::withoutX11RunsOnAndLogsOnce()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));

    const QtMessageHandler previous = qInstallMessageHandler(collect);
    GlobalHotkey first;
    GlobalHotkey second;
    const auto a = first.registerHotkey(3, 0x48);
    const auto b = first.registerHotkey(3, 0x48);
    const auto c = second.registerHotkey(4, 0x71);
    first.unregisterHotkey();
    qInstallMessageHandler(previous);

    QCOMPARE(a, GlobalHotkey::Unsupported);
    QCOMPARE(b, GlobalHotkey::Unsupported);
    QCOMPARE(c, GlobalHotkey::Unsupported);
    QVERIFY(!first.isRegistered());
    QVERIFY(!second.isRegistered());
    QCOMPARE(g_lines.size(), 1);
    QVERIFY2(g_lines.first().contains(QLatin1String("offscreen")), qPrintable(g_lines.first()));
    // The options dialog is told, not only the log.
    QCOMPARE(first.availability(), GlobalHotkey::Availability::Unavailable);
    QCOMPARE(first.route(), GlobalHotkey::Route::None);
}

void TestGlobalHotkey::routeForTheSession_data()
{
    using Answer = GlobalHotkey::PortalAnswer;
    using Route = GlobalHotkey::Route;
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<Answer>("portal");
    QTest::addColumn<bool>("x11");
    QTest::addColumn<Route>("route");

    // An X11 session grabs keys whatever the portal offers: the grab sees every key there.
    QTest::newRow("X11") << false << Answer::NotAsked << true << Route::X11Grab;
    QTest::newRow("X11 with a portal")
        << false << Answer::HasGlobalShortcuts << true << Route::X11Grab;
    QTest::newRow("no X connection, not Wayland")
        << false << Answer::NotAsked << false << Route::None;
    QTest::newRow("Wayland, portal not answered")
        << true << Answer::NotAsked << true << Route::Deciding;
    QTest::newRow("Wayland, portal with shortcuts")
        << true << Answer::HasGlobalShortcuts << true << Route::Portal;
    QTest::newRow("Wayland, portal without X")
        << true << Answer::HasGlobalShortcuts << false << Route::Portal;
    // The fallback: keys only while our window has the focus, better than none.
    QTest::newRow("Wayland, no portal interface, XWayland")
        << true << Answer::Missing << true << Route::X11Grab;
    QTest::newRow("Wayland, nothing") << true << Answer::Missing << false << Route::None;
}

void TestGlobalHotkey::routeForTheSession()
{
    QFETCH(bool, wayland);
    QFETCH(GlobalHotkey::PortalAnswer, portal);
    QFETCH(bool, x11);
    QFETCH(GlobalHotkey::Route, route);

    QCOMPARE(GlobalHotkey::chooseRoute(wayland, portal, x11), route);
}

void TestGlobalHotkey::portalTriggerText_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("virtualKey");
    QTest::addColumn<QString>("trigger"); // empty: no trigger

    // Modifier bits alt 1, ctrl 2, shift 4, win 8; the key codes of the hotkey grammar.
    QTest::newRow("ctrl+alt+h") << 3 << 0x48 << QStringLiteral("CTRL+ALT+h");
    QTest::newRow("shift+F2") << 4 << 0x71 << QStringLiteral("SHIFT+F2");
    QTest::newRow("h alone") << 0 << 0x48 << QStringLiteral("h");
    QTest::newRow("win+shift+7") << (8 | 4) << 0x37 << QStringLiteral("SHIFT+LOGO+7");
    QTest::newRow("all four and space")
        << 15 << 0x20 << QStringLiteral("CTRL+ALT+SHIFT+LOGO+space");
    QTest::newRow("alt+F24") << 1 << 0x87 << QStringLiteral("ALT+F24");
    QTest::newRow("ctrl+0") << 2 << 0x30 << QStringLiteral("CTRL+0");
    // What the grab refuses has no trigger either.
    QTest::newRow("unknown modifier word") << -1 << 0x48 << QString();
    QTest::newRow("modifier bit 16") << (2 | 16) << 0x48 << QString();
    QTest::newRow("unmapped key") << 3 << 0x2D << QString();
    QTest::newRow("no key") << 3 << 0 << QString();
    QTest::newRow("past F24") << 3 << 0x88 << QString();
}

void TestGlobalHotkey::portalTriggerText()
{
    QFETCH(int, modifiers);
    QFETCH(int, virtualKey);
    QFETCH(QString, trigger);

    QCOMPARE(PortalShortcut::triggerFor(modifiers, virtualKey), trigger);
}

QTEST_MAIN(TestGlobalHotkey)
#include "tst_globalhotkey.moc"
