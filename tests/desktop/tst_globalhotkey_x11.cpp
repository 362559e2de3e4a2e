/*
 * Tests GlobalHotkey's X11 grab on a live X server: xdotool injects key presses, and OtherXClient
 * holds or probes grabs on a second connection, using the xcb masks below as the server sees them.
 * A grab from OtherXClient that returns 0 means the key was free; kBadAccess means another client,
 * normally the hotkey, holds it. Most cases use a default GlobalHotkey in an X11 session; the last
 * three build it on a private bus next to a FakeGlobalShortcutsPortal, as a Wayland session whose
 * X server is XWayland. initTestCase skips everything unless the xcb platform and xdotool are
 * present.
 */
#include "fakeglobalshortcutsportal.h"
#include "globalhotkey.h"
#include "otherxclient.h"
#include "privatesessionbus.h"
#include "xdotool.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

namespace {
// Modifier bits of the hotkey grammar, Win being 8; they go to registerHotkey, never to the X
// server.
constexpr int Alt = 1;
constexpr int Ctrl = 2;
constexpr int Shift = 4;
constexpr int Win = 8;
// The error OtherXClient::grab returns when another client already holds the key.
constexpr quint8 kBadAccess = OtherXClient::kBadAccess;

// X keysyms for h and j, which equal their ASCII codes; OtherXClient grabs by keysym.
const quint32 kKeysymH = 'h';
const quint32 kKeysymJ = 'j';
// Ctrl+Alt as the server sees it, with Alt as Mod1: the grammar's Ctrl | Alt, 3, becomes Control |
// Mod1.
const quint16 kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

// Must match the name used in connectToBus in initTestCase, since client() looks the connection up
// by it.
const QString kClientName = QStringLiteral("hotkey-client");
constexpr int kWaitMs = 10000;
} // namespace

// The global hotkey against a real X server (Xvfb), with xdotool pressing keys through XTEST
// and a second X client holding keys; as an X11 session, and as a Wayland session (its X
// server being XWayland) with a stand-in desktop portal on a bus of the test's own.
class TestGlobalHotkeyX11 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pressReachesSignal_data();
    void pressReachesSignal();
    void lockKeysDoNotSwallowIt_data();
    void lockKeysDoNotSwallowIt();
    void otherCombinationIsNotTheHotkey();
    void heldByAnotherClientIsConflict_data();
    void heldByAnotherClientIsConflict();
    void unregisterReleasesTheKey();
    void registeringAgainReplacesTheOldKey();
    void destructionReleasesTheKey();
    void ungrabbableCombinationIsInvalid_data();
    void ungrabbableCombinationIsInvalid();
    void waylandPortalWithoutShortcutsFallsBackToTheGrab();
    void waylandFallbackReportsAConflictLater();
    void waylandPortalLeavesTheXKeysAlone();

private:
    QDBusConnection client() const { return QDBusConnection(kClientName); }

    // Started in initTestCase; the Wayland cases put their portals on it.
    PrivateSessionBus m_bus;
};

void TestGlobalHotkeyX11::initTestCase()
{
    // Under any other platform there is no X server to grab on, so every case is skipped.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the xcb platform (the test command runs it under xvfb-run)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    // Reads the server's modifier state through a separate connection.
    OtherXClient other;
    QVERIFY(other.isValid());
    // The lock keys must start released, or every case below runs with them held.
    QCOMPARE(other.state() & (XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK), 0);

    // An X11 session unless a case says otherwise, whatever desktop runs the tests.
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_SESSION_TYPE", "x11");
    QString error;
    QVERIFY2(m_bus.start(&error), qPrintable(error));
    // Any D-Bus use during the run reaches the private bus, not the user's.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    QVERIFY(QDBusConnection::connectToBus(m_bus.address(), kClientName).isConnected());
}

void TestGlobalHotkeyX11::pressReachesSignal_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("virtualKey");
    QTest::addColumn<QString>("press");

    // Each row pairs a combination in the grammar with the xdotool key string that presses it; Win
    // is pressed as super.
    QTest::newRow("ctrl+alt+h") << (Ctrl | Alt) << 0x48 << QStringLiteral("ctrl+alt+h");
    QTest::newRow("shift+alt+7") << (Shift | Alt) << 0x37 << QStringLiteral("shift+alt+7");
    QTest::newRow("ctrl+shift+F5") << (Ctrl | Shift) << 0x74 << QStringLiteral("ctrl+shift+F5");
    QTest::newRow("win+k") << Win << 0x4B << QStringLiteral("super+k");
    QTest::newRow("alt+space") << Alt << 0x20 << QStringLiteral("alt+space");
}

void TestGlobalHotkeyX11::pressReachesSignal()
{
    QFETCH(int, modifiers);
    QFETCH(int, virtualKey);
    QFETCH(QString, press);

    GlobalHotkey hotkey;
    QSignalSpy spy(&hotkey, &GlobalHotkey::activated);
    // On an X11 session registration answers Registered at once, unlike the portal route.
    QCOMPARE(hotkey.registerHotkey(modifiers, virtualKey), GlobalHotkey::Registered);
    QVERIFY(hotkey.isRegistered());

    QVERIFY(XdoTool::key(press));
    QVERIFY(spy.wait(10000));
    // A second press shows the grab keeps working after the first delivery.
    QVERIFY(XdoTool::key(press));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
}

void TestGlobalHotkeyX11::lockKeysDoNotSwallowIt_data()
{
    QTest::addColumn<QStringList>("locks");
    QTest::addColumn<int>("lockMask");

    // Each row lists the lock keys to toggle on and the server mask that confirms them: Num Lock
    // shows as Mod2, Caps Lock as Lock.
    QTest::newRow("num lock") << QStringList{QStringLiteral("Num_Lock")} << int(XCB_MOD_MASK_2);
    QTest::newRow("caps lock") << QStringList{QStringLiteral("Caps_Lock")}
                               << int(XCB_MOD_MASK_LOCK);
    QTest::newRow("both") << QStringList{QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")}
                          << int(XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK);
}

// The hotkey must still fire while lock modifiers are on, so the lock variants of its mask have to
// be grabbed too.
void TestGlobalHotkeyX11::lockKeysDoNotSwallowIt()
{
    QFETCH(QStringList, locks);
    QFETCH(int, lockMask);

    OtherXClient other;
    QVERIFY(other.isValid());
    GlobalHotkey hotkey;
    QSignalSpy spy(&hotkey, &GlobalHotkey::activated);
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Registered);

    // Lock keys toggle: pressing them again afterwards leaves the server as it was.
    auto release = qScopeGuard([&] {
        for (const QString& lock : locks)
            XdoTool::key(lock);
    });
    // Pressed only after the guard exists, so a failing check below still toggles the locks back
    // off.
    for (const QString& lock : locks)
        QVERIFY(XdoTool::key(lock));
    // Waits until the server reports the locks on before the hotkey is pressed.
    QTRY_COMPARE(other.state() & lockMask, lockMask);

    QVERIFY(XdoTool::key(QStringLiteral("ctrl+alt+h")));
    QVERIFY(spy.wait(10000));
}

void TestGlobalHotkeyX11::otherCombinationIsNotTheHotkey()
{
    // The hotkey must stay silent for near misses; the marker proves the presses were delivered.
    GlobalHotkey hotkey;
    GlobalHotkey marker;
    QSignalSpy hotkeySpy(&hotkey, &GlobalHotkey::activated);
    QSignalSpy markerSpy(&marker, &GlobalHotkey::activated);
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Registered);
    QCOMPARE(marker.registerHotkey(Ctrl | Alt, 0x4D), GlobalHotkey::Registered);

    // The server delivers in order: once the marker arrives, a wrong activation would have.
    QVERIFY(XdoTool::key(QStringLiteral("ctrl+h")));
    // An extra Shift must not match: the grab covers the exact modifier set, lock keys aside.
    QVERIFY(XdoTool::key(QStringLiteral("ctrl+shift+alt+h")));
    QVERIFY(XdoTool::key(QStringLiteral("h")));
    // The marker's combination, pressed last.
    QVERIFY(XdoTool::key(QStringLiteral("ctrl+alt+m")));
    QVERIFY(markerSpy.wait(10000));
    QCOMPARE(hotkeySpy.count(), 0);
}

void TestGlobalHotkeyX11::heldByAnotherClientIsConflict_data()
{
    QTest::addColumn<int>("heldMask");

    // Another client holds exactly the plain Ctrl+Alt+j.
    QTest::newRow("plain") << int(kCtrlAlt);
    // Only the Num Lock variant taken: half a hotkey is none, and nothing stays grabbed.
    QTest::newRow("with num lock") << int(kCtrlAlt | XCB_MOD_MASK_2);
}

// A key held by another client gives Conflict and leaves none of the four lock variants grabbed,
// whether the holder took the plain mask or only its Num Lock variant.
void TestGlobalHotkeyX11::heldByAnotherClientIsConflict()
{
    QFETCH(int, heldMask);

    OtherXClient other;
    QVERIFY(other.isValid());
    QCOMPARE(other.grab(quint16(heldMask), kKeysymJ), 0);
    // Releases the other client's grab even if a check below fails.
    auto release = qScopeGuard([&] { other.ungrab(quint16(heldMask), kKeysymJ); });

    GlobalHotkey hotkey;
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x4A), GlobalHotkey::Conflict);
    QVERIFY(!hotkey.isRegistered());

    // Whatever the program grabbed on the way was given back.
    const quint16 masks[] = {kCtrlAlt, quint16(kCtrlAlt | XCB_MOD_MASK_2),
                             quint16(kCtrlAlt | XCB_MOD_MASK_LOCK),
                             quint16(kCtrlAlt | XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK)};
    // A third connection probes each variant; the held one is skipped because the other client
    // still owns it.
    OtherXClient third;
    for (const quint16 mask : masks) {
        if (mask == heldMask)
            continue;
        // 0 means free: the hotkey gave back what it grabbed before it met the conflict.
        QCOMPARE(third.grab(mask, kKeysymJ), 0);
        third.ungrab(mask, kKeysymJ);
    }

    // Once the other client lets go, the same combination registers.
    release.dismiss();
    // Released by hand after the guard is dismissed, so the key is not ungrabbed twice.
    other.ungrab(quint16(heldMask), kKeysymJ);
    // The same hotkey object registers after a Conflict; no fresh object is needed.
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x4A), GlobalHotkey::Registered);
}

void TestGlobalHotkeyX11::unregisterReleasesTheKey()
{
    OtherXClient other;
    QVERIFY(other.isValid());
    GlobalHotkey hotkey;
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Registered);
    // While registered, both the plain and the Num Lock variant are held by the hotkey.
    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), kBadAccess);
    QCOMPARE(other.grab(kCtrlAlt | XCB_MOD_MASK_2, kKeysymH), kBadAccess);

    hotkey.unregisterHotkey();
    QVERIFY(!hotkey.isRegistered());
    // After unregistering both are free; the probe then ungrabs them so later cases start clean.
    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), 0);
    QCOMPARE(other.grab(kCtrlAlt | XCB_MOD_MASK_2, kKeysymH), 0);
    other.ungrab(kCtrlAlt, kKeysymH);
    other.ungrab(kCtrlAlt | XCB_MOD_MASK_2, kKeysymH);

    // Unregistering twice is harmless.
    hotkey.unregisterHotkey();
}

void TestGlobalHotkeyX11::registeringAgainReplacesTheOldKey()
{
    OtherXClient other;
    QVERIFY(other.isValid());
    GlobalHotkey hotkey;
    QSignalSpy spy(&hotkey, &GlobalHotkey::activated);
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Registered);
    // A second registration without unregisterHotkey releases the old key and grabs the new one.
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x4A), GlobalHotkey::Registered);

    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), 0);
    other.ungrab(kCtrlAlt, kKeysymH);
    // The new key j is held, so the hotkey owns it now.
    QCOMPARE(other.grab(kCtrlAlt, kKeysymJ), kBadAccess);

    QVERIFY(XdoTool::key(QStringLiteral("ctrl+alt+j")));
    // Presses of the new combination reach activated.
    QVERIFY(spy.wait(10000));
}

void TestGlobalHotkeyX11::destructionReleasesTheKey()
{
    OtherXClient other;
    QVERIFY(other.isValid());
    {
        GlobalHotkey hotkey;
        QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Registered);
    }
    // The destructor alone, with no unregisterHotkey, frees the grab.
    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), 0);
    other.ungrab(kCtrlAlt, kKeysymH);
}

void TestGlobalHotkeyX11::ungrabbableCombinationIsInvalid_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("virtualKey");

    // An unknown modifier word in config.ini sets every bit.
    QTest::newRow("unknown modifier") << -1 << 0x48;
    // A bit beyond the four known modifiers makes the whole combination invalid.
    QTest::newRow("modifier bit 16") << (Ctrl | 16) << 0x48;
    // "ctrl+alt+-": a key the grammar produces but no key we can name.
    QTest::newRow("unmapped key") << (Ctrl | Alt) << 0x2D;
    // Key code 0 means no key at all.
    QTest::newRow("no key") << (Ctrl | Alt) << 0;
}

// An Invalid combination also drops the one registered before it, so the hotkey ends with nothing
// grabbed.
void TestGlobalHotkeyX11::ungrabbableCombinationIsInvalid()
{
    QFETCH(int, modifiers);
    QFETCH(int, virtualKey);

    GlobalHotkey hotkey;
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Registered);
    QCOMPARE(hotkey.registerHotkey(modifiers, virtualKey), GlobalHotkey::Invalid);
    QVERIFY(!hotkey.isRegistered());

    // The earlier combination does not linger.
    OtherXClient other;
    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), 0);
    other.ungrab(kCtrlAlt, kKeysymH);
}

// A Wayland session whose portal lacks GlobalShortcuts: Pending first, then Registered through the
// X grab, and no portal session is opened.
void TestGlobalHotkeyX11::waylandPortalWithoutShortcutsFallsBackToTheGrab()
{
    FakeGlobalShortcutsPortal portal(m_bus.address());
    // Set before start.
    portal.setHasGlobalShortcuts(false);
    QVERIFY(portal.start());
    OtherXClient other;
    QVERIFY(other.isValid());

    GlobalHotkey hotkey(true, client());
    QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
    QSignalSpy spy(&hotkey, &GlobalHotkey::activated);
    // Pending even though the grab ends up used: the route is decided only on the portal's answer.
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Pending);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(qvariant_cast<GlobalHotkey::Result>(finished.at(0).at(0)), GlobalHotkey::Registered);
    QCOMPARE(hotkey.route(), GlobalHotkey::Route::X11Grab);
    QCOMPARE(hotkey.availability(), GlobalHotkey::Availability::Available);
    QVERIFY(portal.sessions().isEmpty());

    // The hotkey really holds the X key, so the fallback is a grab and not a portal binding.
    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), kBadAccess);
    QVERIFY(XdoTool::key(QStringLiteral("ctrl+alt+h")));
    QVERIFY(spy.wait(kWaitMs));

    // A new combination is grabbed at once, as on an X11 session.
    hotkey.unregisterHotkey();
    // Once the route is known, registration answers synchronously, as on X11.
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x4A), GlobalHotkey::Registered);
    // The old key was released by unregisterHotkey.
    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), 0);
    other.ungrab(kCtrlAlt, kKeysymH);
}

// On the fallback route a conflict found after the portal's answer arrives through
// registrationFinished rather than the return value.
void TestGlobalHotkeyX11::waylandFallbackReportsAConflictLater()
{
    FakeGlobalShortcutsPortal portal(m_bus.address());
    portal.setHasGlobalShortcuts(false);
    QVERIFY(portal.start());
    OtherXClient other;
    QVERIFY(other.isValid());
    // Another client takes Ctrl+Alt+j before the hotkey asks for it.
    QCOMPARE(other.grab(kCtrlAlt, kKeysymJ), 0);
    auto release = qScopeGuard([&] { other.ungrab(kCtrlAlt, kKeysymJ); });

    // The main window shows its conflict message for this late answer too.
    GlobalHotkey hotkey(true, client());
    QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x4A), GlobalHotkey::Pending);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(qvariant_cast<GlobalHotkey::Result>(finished.at(0).at(0)), GlobalHotkey::Conflict);
    QVERIFY(!hotkey.isRegistered());
}

// With a working portal the hotkey leaves the X server untouched and gets its presses from the
// portal.
void TestGlobalHotkeyX11::waylandPortalLeavesTheXKeysAlone()
{
    FakeGlobalShortcutsPortal portal(m_bus.address());
    QVERIFY(portal.start());
    OtherXClient other;
    QVERIFY(other.isValid());

    GlobalHotkey hotkey(true, client());
    QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
    QSignalSpy spy(&hotkey, &GlobalHotkey::activated);
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Pending);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(qvariant_cast<GlobalHotkey::Result>(finished.at(0).at(0)), GlobalHotkey::Registered);
    // Route::Portal even though an X connection exists: on Wayland the portal wins.
    QCOMPARE(hotkey.route(), GlobalHotkey::Route::Portal);

    // The portal has the hotkey; XWayland's keys stay free for others.
    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), 0);
    other.ungrab(kCtrlAlt, kKeysymH);
    QCOMPARE(portal.bindings().size(), 1);
    // The id the hotkey binds; an activation on the bound session reaches activated.
    portal.activate(portal.bindings().first().session, QStringLiteral("toggle-window"));
    QVERIFY(spy.wait(kWaitMs));
}

// Creates the QGuiApplication whose platform name initTestCase checks.
QTEST_MAIN(TestGlobalHotkeyX11)
#include "tst_globalhotkey_x11.moc"
