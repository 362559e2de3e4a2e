#include "globalhotkey.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {
constexpr int Alt = 1;
constexpr int Ctrl = 2;
constexpr int Shift = 4;
constexpr int Win = 8;
constexpr quint8 kBadAccess = 10;

// Another X client on the same server, to hold a combination before the program does and to
// see what the program left free.
class OtherClient
{
public:
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_connection);
    }
    ~OtherClient()
    {
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }

    bool isValid() const { return m_symbols != nullptr; }

    // The X error of grabbing the key with exactly `modifiers` (X11 mask), 0 when it is ours.
    int grab(quint16 modifiers, quint32 keysym)
    {
        const xcb_keycode_t code = keycode(keysym);
        xcb_generic_error_t* error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, code,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const int result = error ? error->error_code : 0;
        std::free(error);
        return result;
    }
    void ungrab(quint16 modifiers, quint32 keysym)
    {
        xcb_ungrab_key(m_connection, keycode(keysym), m_root, modifiers);
        // A round trip, so that the server has done it before the test goes on.
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    // The keyboard's modifier state, lock keys included.
    quint16 state()
    {
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
        const quint16 mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }

private:
    xcb_keycode_t keycode(quint32 keysym)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
};

bool xdotoolKey(const QString& keys)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

const quint32 kKeysymH = 'h';
const quint32 kKeysymJ = 'j';
const quint16 kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
} // namespace

// The global hotkey against a real X server (Xvfb), with xdotool pressing keys through XTEST
// and a second X client holding keys.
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
};

void TestGlobalHotkeyX11::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the xcb platform (the test command runs it under xvfb-run)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    OtherClient other;
    QVERIFY(other.isValid());
    // The lock keys must start released, or every case below runs with them held.
    QCOMPARE(other.state() & (XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK), 0);
}

void TestGlobalHotkeyX11::pressReachesSignal_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("virtualKey");
    QTest::addColumn<QString>("press");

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
    QCOMPARE(hotkey.registerHotkey(modifiers, virtualKey), GlobalHotkey::Registered);
    QVERIFY(hotkey.isRegistered());

    QVERIFY(xdotoolKey(press));
    QVERIFY(spy.wait(10000));
    QVERIFY(xdotoolKey(press));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
}

void TestGlobalHotkeyX11::lockKeysDoNotSwallowIt_data()
{
    QTest::addColumn<QStringList>("locks");
    QTest::addColumn<int>("lockMask");

    QTest::newRow("num lock") << QStringList{QStringLiteral("Num_Lock")} << int(XCB_MOD_MASK_2);
    QTest::newRow("caps lock") << QStringList{QStringLiteral("Caps_Lock")}
                               << int(XCB_MOD_MASK_LOCK);
    QTest::newRow("both") << QStringList{QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")}
                          << int(XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK);
}

void TestGlobalHotkeyX11::lockKeysDoNotSwallowIt()
{
    QFETCH(QStringList, locks);
    QFETCH(int, lockMask);

    OtherClient other;
    QVERIFY(other.isValid());
    GlobalHotkey hotkey;
    QSignalSpy spy(&hotkey, &GlobalHotkey::activated);
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Registered);

    // Lock keys toggle: pressing them again afterwards leaves the server as it was.
    auto release = qScopeGuard([&] {
        for (const QString& lock : locks)
            xdotoolKey(lock);
    });
    for (const QString& lock : locks)
        QVERIFY(xdotoolKey(lock));
    QTRY_COMPARE(other.state() & lockMask, lockMask);

    QVERIFY(xdotoolKey(QStringLiteral("ctrl+alt+h")));
    QVERIFY(spy.wait(10000));
}

void TestGlobalHotkeyX11::otherCombinationIsNotTheHotkey()
{
    GlobalHotkey hotkey;
    GlobalHotkey marker;
    QSignalSpy hotkeySpy(&hotkey, &GlobalHotkey::activated);
    QSignalSpy markerSpy(&marker, &GlobalHotkey::activated);
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Registered);
    QCOMPARE(marker.registerHotkey(Ctrl | Alt, 0x4D), GlobalHotkey::Registered);

    // The server delivers in order: once the marker arrives, a wrong activation would have.
    QVERIFY(xdotoolKey(QStringLiteral("ctrl+h")));
    QVERIFY(xdotoolKey(QStringLiteral("ctrl+shift+alt+h")));
    QVERIFY(xdotoolKey(QStringLiteral("h")));
    QVERIFY(xdotoolKey(QStringLiteral("ctrl+alt+m")));
    QVERIFY(markerSpy.wait(10000));
    QCOMPARE(hotkeySpy.count(), 0);
}

void TestGlobalHotkeyX11::heldByAnotherClientIsConflict_data()
{
    QTest::addColumn<int>("heldMask");

    QTest::newRow("plain") << int(kCtrlAlt);
    // Only the Num Lock variant taken: half a hotkey is none, and nothing stays grabbed.
    QTest::newRow("with num lock") << int(kCtrlAlt | XCB_MOD_MASK_2);
}

void TestGlobalHotkeyX11::heldByAnotherClientIsConflict()
{
    QFETCH(int, heldMask);

    OtherClient other;
    QVERIFY(other.isValid());
    QCOMPARE(other.grab(quint16(heldMask), kKeysymJ), 0);
    auto release = qScopeGuard([&] { other.ungrab(quint16(heldMask), kKeysymJ); });

    GlobalHotkey hotkey;
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x4A), GlobalHotkey::Conflict);
    QVERIFY(!hotkey.isRegistered());

    // Whatever the program grabbed on the way was given back.
    const quint16 masks[] = {kCtrlAlt, quint16(kCtrlAlt | XCB_MOD_MASK_2),
                             quint16(kCtrlAlt | XCB_MOD_MASK_LOCK),
                             quint16(kCtrlAlt | XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK)};
    OtherClient third;
    for (const quint16 mask : masks) {
        if (mask == heldMask)
            continue;
        QCOMPARE(third.grab(mask, kKeysymJ), 0);
        third.ungrab(mask, kKeysymJ);
    }

    // Once the other client lets go, the same combination registers.
    release.dismiss();
    other.ungrab(quint16(heldMask), kKeysymJ);
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x4A), GlobalHotkey::Registered);
}

void TestGlobalHotkeyX11::unregisterReleasesTheKey()
{
    OtherClient other;
    QVERIFY(other.isValid());
    GlobalHotkey hotkey;
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Registered);
    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), kBadAccess);
    QCOMPARE(other.grab(kCtrlAlt | XCB_MOD_MASK_2, kKeysymH), kBadAccess);

    hotkey.unregisterHotkey();
    QVERIFY(!hotkey.isRegistered());
    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), 0);
    QCOMPARE(other.grab(kCtrlAlt | XCB_MOD_MASK_2, kKeysymH), 0);
    other.ungrab(kCtrlAlt, kKeysymH);
    other.ungrab(kCtrlAlt | XCB_MOD_MASK_2, kKeysymH);

    // Unregistering twice is harmless.
    hotkey.unregisterHotkey();
}

void TestGlobalHotkeyX11::registeringAgainReplacesTheOldKey()
{
    OtherClient other;
    QVERIFY(other.isValid());
    GlobalHotkey hotkey;
    QSignalSpy spy(&hotkey, &GlobalHotkey::activated);
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Registered);
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x4A), GlobalHotkey::Registered);

    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), 0);
    other.ungrab(kCtrlAlt, kKeysymH);
    QCOMPARE(other.grab(kCtrlAlt, kKeysymJ), kBadAccess);

    QVERIFY(xdotoolKey(QStringLiteral("ctrl+alt+j")));
    QVERIFY(spy.wait(10000));
}

void TestGlobalHotkeyX11::destructionReleasesTheKey()
{
    OtherClient other;
    QVERIFY(other.isValid());
    {
        GlobalHotkey hotkey;
        QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Registered);
    }
    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), 0);
    other.ungrab(kCtrlAlt, kKeysymH);
}

void TestGlobalHotkeyX11::ungrabbableCombinationIsInvalid_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("virtualKey");

    // An unknown modifier word in config.ini sets every bit.
    QTest::newRow("unknown modifier") << -1 << 0x48;
    QTest::newRow("modifier bit 16") << (Ctrl | 16) << 0x48;
    // "ctrl+alt+-": a key the grammar produces but no key we can name.
    QTest::newRow("unmapped key") << (Ctrl | Alt) << 0x2D;
    QTest::newRow("no key") << (Ctrl | Alt) << 0;
}

void TestGlobalHotkeyX11::ungrabbableCombinationIsInvalid()
{
    QFETCH(int, modifiers);
    QFETCH(int, virtualKey);

    GlobalHotkey hotkey;
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Registered);
    QCOMPARE(hotkey.registerHotkey(modifiers, virtualKey), GlobalHotkey::Invalid);
    QVERIFY(!hotkey.isRegistered());

    // The earlier combination does not linger.
    OtherClient other;
    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), 0);
    other.ungrab(kCtrlAlt, kKeysymH);
}

QTEST_MAIN(TestGlobalHotkeyX11)
#include "tst_globalhotkey_x11.moc"
