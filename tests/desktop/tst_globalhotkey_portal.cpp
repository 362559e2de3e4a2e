/*
 * Drives GlobalHotkey on a Wayland session against FakeGlobalShortcutsPortal, served on a private
 * session bus that initTestCase starts and points DBUS_SESSION_BUS_ADDRESS at. init builds a fresh
 * portal for each test function and cleanup destroys it, so recorded bindings, sessions and
 * counters start empty every time. Every hotkey here is built as a Wayland session on a named
 * client connection to that bus: registerHotkey answers Pending, and the real result arrives later
 * through registrationFinished, which registerAndWait and REGISTER_AND_WAIT wait on. The portal
 * records what the hotkey asked for and can emit activations, so each case checks both directions.
 */
#include "fakeglobalshortcutsportal.h"
#include "globalhotkey.h"
#include "privatesessionbus.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
// Modifier bits as the hotkey grammar numbers them; they are ORed together, so Ctrl | Alt is 3.
constexpr int Alt = 1;
constexpr int Ctrl = 2;
constexpr int Shift = 4;
// Upper bound for every asynchronous wait; the QTRY macros and QSignalSpy::wait return as soon as
// their condition holds, so a passing run rarely needs the whole time.
constexpr int kWaitMs = 10000;

// Object path the portal serves; the request and session paths checked below are built under it.
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
// The shortcut id the hotkey binds; activations under any other id must not reach activated.
const QString kShortcutId = QStringLiteral("toggle-window");
// Name of the extra connection to the private bus; client() finds it by this name, so it must
// match the connectToBus call in initTestCase.
const QString kClientName = QStringLiteral("hotkey-client");

// Reads the Result argument of the index-th registrationFinished emission that the spy recorded.
GlobalHotkey::Result resultAt(const QSignalSpy& spy, int index)
{
    return qvariant_cast<GlobalHotkey::Result>(spy.at(index).at(0));
}
} // namespace

// A failure inside the helper ends the test, not only the helper.
#define REGISTER_AND_WAIT(...)                                                                     \
    do {                                                                                           \
        registerAndWait(__VA_ARGS__);                                                              \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

// The hotkey of a Wayland session through a stand-in desktop portal on a bus of the test's
// own. The platform is offscreen: there is no X connection to fall back to.
class TestGlobalHotkeyPortal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void bindsTheConfiguredCombination();
    void changedCombinationIsBoundAgain();
    void sameCombinationKeepsItsSession();
    void changedBeforeThePortalAnswered();
    void pressOfOurShortcutActivates();
    void unregisteredIgnoresPressesAndClosesTheSession();
    void withoutPortalInterfaceTheGrabIsTried_data();
    void withoutPortalInterfaceTheGrabIsTried();
    void refusedByTheDesktop();
    void invalidCombinationAnswersAtOnce();
    void portalLeavingTheBusIsNoticed();

private:
    // A handle by name to the connection opened in initTestCase, so every hotkey in these tests
    // talks to the private bus and not to the default session bus.
    QDBusConnection client() const { return QDBusConnection(kClientName); }
    // Registers and waits for the portal's answer.
    void registerAndWait(GlobalHotkey& hotkey, QSignalSpy& finished, int modifiers, int virtualKey,
                         GlobalHotkey::Result expected);

    // The bus daemon for the whole test case; each test's portal and the client connection attach
    // to it.
    PrivateSessionBus m_bus;
    // Recreated by init and destroyed by cleanup, so one test's sessions and bindings never show
    // up in the next.
    std::unique_ptr<FakeGlobalShortcutsPortal> m_portal;
};

void TestGlobalHotkeyPortal::initTestCase()
{
    // No X connection exists offscreen, which the Unsupported results of
    // withoutPortalInterfaceTheGrabIsTried and portalLeavingTheBusIsNoticed depend on.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QString error;
    // If the bus cannot start, the whole case stops here with the error text.
    QVERIFY2(m_bus.start(&error), qPrintable(error));
    // Nothing here may reach the user's own portal.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    // Opened after the environment points at the private bus; it must be up before any test calls
    // client().
    QVERIFY(QDBusConnection::connectToBus(m_bus.address(), kClientName).isConnected());
}

void TestGlobalHotkeyPortal::cleanupTestCase()
{
    // Drops the named connection at the end of the case.
    QDBusConnection::disconnectFromBus(kClientName);
}

void TestGlobalHotkeyPortal::init()
{
    // Default settings; tests that change the portal's behaviour, through setHasGlobalShortcuts or
    // setBindResponse, do so before they construct the hotkey.
    m_portal = std::make_unique<FakeGlobalShortcutsPortal>(m_bus.address());
    QVERIFY(m_portal->start());
}

void TestGlobalHotkeyPortal::cleanup()
{
    // Destroys this test's portal; the next init builds a new one.
    m_portal.reset();
}

void TestGlobalHotkeyPortal::registerAndWait(GlobalHotkey& hotkey, QSignalSpy& finished,
                                             int modifiers, int virtualKey,
                                             GlobalHotkey::Result expected)
{
    // Counting from the spy's current size lets callers reuse one spy: on a third call before is
    // 2, and the answer checked is the emission at index 2.
    const int before = finished.count();
    // On the portal route a registration never finishes synchronously; any other return fails here
    // and, through REGISTER_AND_WAIT, ends the test.
    QCOMPARE(hotkey.registerHotkey(modifiers, virtualKey), GlobalHotkey::Pending);
    // Exactly one more emission, not at least one.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), before + 1, kWaitMs);
    QCOMPARE(resultAt(finished, before), expected);
}

void TestGlobalHotkeyPortal::bindsTheConfiguredCombination()
{
    GlobalHotkey hotkey(true, client());
    QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
    QSignalSpy availability(&hotkey, &GlobalHotkey::availabilityChanged);

    // Ctrl | Alt is 3, and 0x48 is the key the trigger spells h, which gives CTRL+ALT+h below.
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Pending);
    QVERIFY(!hotkey.isRegistered()); // nothing is bound before the portal has answered
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(resultAt(finished, 0), GlobalHotkey::Registered);
    QVERIFY(hotkey.isRegistered());
    QCOMPARE(hotkey.route(), GlobalHotkey::Route::Portal);
    QCOMPARE(hotkey.availability(), GlobalHotkey::Availability::Available);
    // availabilityChanged must fire at least once on the way to Available; its exact count is not
    // fixed.
    QVERIFY(!availability.isEmpty());

    const auto bindings = m_portal->bindings();
    QCOMPARE(bindings.size(), 1);
    QCOMPARE(bindings.first().shortcutId, kShortcutId);
    QCOMPARE(bindings.first().preferredTrigger, QStringLiteral("CTRL+ALT+h"));
    QCOMPARE(bindings.first().description, QStringLiteral("显示或隐藏卡沃珀岚主界面"));
    QCOMPARE(m_portal->sessions().size(), 1);
    // The binding went to the session this hotkey created.
    QCOMPARE(bindings.first().session, m_portal->sessions().first());
    // The request objects are where the portal documents them, under the client's name.
    QString sender = client().baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString requests = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/');
    // Both the CreateSession request and the bind request must sit under that prefix.
    QVERIFY2(m_portal->createRequestPaths().first().startsWith(requests),
             qPrintable(m_portal->createRequestPaths().first()));
    QVERIFY2(bindings.first().requestPath.startsWith(requests),
             qPrintable(bindings.first().requestPath));
}

// A changed combination must close the old session and open a new one, and presses on the old
// session must no longer count.
void TestGlobalHotkeyPortal::changedCombinationIsBoundAgain()
{
    GlobalHotkey hotkey(true, client());
    QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
    QSignalSpy activated(&hotkey, &GlobalHotkey::activated);
    REGISTER_AND_WAIT(hotkey, finished, Ctrl | Alt, 0x48, GlobalHotkey::Registered);
    // Kept so the test can check later that this session is closed and its presses are ignored.
    const QString first = m_portal->sessions().first();

    // As the main window does after the options are saved.
    hotkey.unregisterHotkey();
    REGISTER_AND_WAIT(hotkey, finished, Shift, 0x71, GlobalHotkey::Registered);

    const auto bindings = m_portal->bindings();
    QCOMPARE(bindings.size(), 2);
    QCOMPARE(bindings.at(1).preferredTrigger, QStringLiteral("SHIFT+F2"));
    // The new binding got its own session rather than reusing the old one.
    QVERIFY(bindings.at(1).session != first);
    QCOMPARE(m_portal->closedSessions(), QStringList{first});
    QCOMPARE(m_portal->openSessions(), QStringList{bindings.at(1).session});

    // The old session's shortcut is no longer ours; the portal's signals arrive in order.
    m_portal->activate(first, kShortcutId);
    // Sent after the stale press: since the portal's signals arrive in order, once this one is
    // seen the stale one has already been handled, so a count of 1 proves it was dropped.
    m_portal->activate(bindings.at(1).session, kShortcutId);
    QVERIFY(activated.wait(kWaitMs));
    QCOMPARE(activated.count(), 1);
}

// Re-registering an unchanged combination keeps the session and binding it already has.
void TestGlobalHotkeyPortal::sameCombinationKeepsItsSession()
{
    GlobalHotkey hotkey(true, client());
    QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
    QSignalSpy activated(&hotkey, &GlobalHotkey::activated);
    REGISTER_AND_WAIT(hotkey, finished, Ctrl | Alt, 0x48, GlobalHotkey::Registered);

    // Saving the options twice without changing the keys: the desktop is not asked again
    // (it may show its dialog for every new binding).
    for (int i = 0; i < 2; ++i) {
        hotkey.unregisterHotkey();
        REGISTER_AND_WAIT(hotkey, finished, Ctrl | Alt, 0x48, GlobalHotkey::Registered);
    }
    // One session, one binding and nothing closed after three registrations in all.
    QCOMPARE(m_portal->sessions().size(), 1);
    QCOMPARE(m_portal->bindings().size(), 1);
    QVERIFY(m_portal->closedSessions().isEmpty());
    QVERIFY(hotkey.isRegistered());

    // The kept session still delivers presses after the unregister and register cycles.
    m_portal->activate(m_portal->sessions().first(), kShortcutId);
    QVERIFY(activated.wait(kWaitMs));
}

// Unregistering while the first request is still pending withdraws it: only the second combination
// is bound, and registrationFinished fires once.
void TestGlobalHotkeyPortal::changedBeforeThePortalAnswered()
{
    GlobalHotkey hotkey(true, client());
    QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);

    // Left pending on purpose; unregisterHotkey follows before any answer can arrive.
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x48), GlobalHotkey::Pending);
    hotkey.unregisterHotkey();
    REGISTER_AND_WAIT(hotkey, finished, Shift | Alt, 0x4B, GlobalHotkey::Registered);

    // The first registration was withdrawn before anything was bound: one answer, one binding.
    QCOMPARE(finished.count(), 1);
    const auto bindings = m_portal->bindings();
    QCOMPARE(bindings.size(), 1);
    // Shift | Alt with 0x4B; the trigger lists modifiers in the order CTRL, ALT, SHIFT, LOGO,
    // whatever their bit values.
    QCOMPARE(bindings.first().preferredTrigger, QStringLiteral("ALT+SHIFT+k"));
    // The withdrawn request left no open session behind.
    QCOMPARE(m_portal->openSessions().size(), 1);
}

// Only our shortcut id on our own session emits activated, and each repeated press emits again.
void TestGlobalHotkeyPortal::pressOfOurShortcutActivates()
{
    GlobalHotkey hotkey(true, client());
    QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
    QSignalSpy activated(&hotkey, &GlobalHotkey::activated);
    REGISTER_AND_WAIT(hotkey, finished, Ctrl | Alt, 0x48, GlobalHotkey::Registered);
    const QString session = m_portal->sessions().first();

    // Another shortcut id and another session are not ours; the last press is.
    m_portal->activate(session, QStringLiteral("something-else"));
    // A session path under the portal that no hotkey here created.
    m_portal->activate(kPortalPath + QStringLiteral("/session/1_999/other"), kShortcutId);
    // Sent last, so once activated arrives the two earlier presses have been handled and dropped.
    m_portal->activate(session, kShortcutId);
    QVERIFY(activated.wait(kWaitMs));
    QCOMPARE(activated.count(), 1);

    m_portal->activate(session, kShortcutId);
    // A second press on the same session counts again; nothing is consumed after the first.
    QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 2, kWaitMs);
}

// A second, still registered hotkey on the same bus serves as an ordering fence: its activation
// arriving proves the press on the closed session was processed and ignored.
void TestGlobalHotkeyPortal::unregisteredIgnoresPressesAndClosesTheSession()
{
    GlobalHotkey hotkey(true, client());
    GlobalHotkey marker(true, client());
    QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
    QSignalSpy markerFinished(&marker, &GlobalHotkey::registrationFinished);
    QSignalSpy activated(&hotkey, &GlobalHotkey::activated);
    QSignalSpy markerActivated(&marker, &GlobalHotkey::activated);
    REGISTER_AND_WAIT(hotkey, finished, Ctrl | Alt, 0x48, GlobalHotkey::Registered);
    REGISTER_AND_WAIT(marker, markerFinished, Ctrl | Alt, 0x4D, GlobalHotkey::Registered);
    // Bindings are recorded in registration order: index 0 is the hotkey's, index 1 the marker's.
    const QString session = m_portal->bindings().at(0).session;
    const QString markerSession = m_portal->bindings().at(1).session;

    hotkey.unregisterHotkey();
    QVERIFY(!hotkey.isRegistered());
    // Closing is asynchronous, so the test waits for the portal to record it; only the first
    // session is closed, and the marker's stays open.
    QTRY_COMPARE_WITH_TIMEOUT(m_portal->closedSessions(), QStringList{session}, kWaitMs);

    m_portal->activate(session, kShortcutId);
    m_portal->activate(markerSession, kShortcutId);
    QVERIFY(markerActivated.wait(kWaitMs));
    QCOMPARE(activated.count(), 0);
}

void TestGlobalHotkeyPortal::withoutPortalInterfaceTheGrabIsTried_data()
{
    QTest::addColumn<bool>("portalRuns");

    QTest::newRow("portal without GlobalShortcuts") << true;
    QTest::newRow("no portal on the bus") << false;
}

// Without GlobalShortcuts, whether the portal lacks the interface or is off the bus, the hotkey
// falls back to the X grab, which fails offscreen; the outcome is Unsupported and is remembered.
void TestGlobalHotkeyPortal::withoutPortalInterfaceTheGrabIsTried()
{
    QFETCH(bool, portalRuns);

    // Matters only when the portal runs; when it is stopped no reply comes at all.
    m_portal->setHasGlobalShortcuts(false);
    if (!portalRuns)
        m_portal->stop();
    GlobalHotkey hotkey(true, client());
    QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
    QSignalSpy availability(&hotkey, &GlobalHotkey::availabilityChanged);

    // Offscreen there is no X connection either: the grab is tried and there is no hotkey,
    // which the options dialog learns.
    REGISTER_AND_WAIT(hotkey, finished, Ctrl | Alt, 0x48, GlobalHotkey::Unsupported);
    // The failed fallback leaves no route at all, not Deciding.
    QCOMPARE(hotkey.route(), GlobalHotkey::Route::None);
    QCOMPARE(hotkey.availability(), GlobalHotkey::Availability::Unavailable);
    QVERIFY(!availability.isEmpty());
    // The last availability emitted is the one the options dialog is left with.
    QCOMPARE(qvariant_cast<GlobalHotkey::Availability>(availability.last().at(0)),
             GlobalHotkey::Availability::Unavailable);
    QVERIFY(!hotkey.isRegistered());
    // No session is opened when the interface is missing.
    QVERIFY(m_portal->sessions().isEmpty());
    // A running portal records one version query; a stopped one records none.
    QCOMPARE(m_portal->versionQueries(), portalRuns ? 1 : 0);

    // Known from then on: the next registration answers at once.
    QCOMPARE(hotkey.registerHotkey(Shift, 0x71), GlobalHotkey::Unsupported);
    // The count is unchanged, so the second registration was answered from the remembered outcome
    // without asking the portal again.
    QCOMPARE(m_portal->versionQueries(), portalRuns ? 1 : 0);
}

void TestGlobalHotkeyPortal::refusedByTheDesktop()
{
    m_portal->setBindResponse(1); // the user said no in the desktop's dialog
    GlobalHotkey hotkey(true, client());
    QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
    // A refusal has its own result and availability, distinct from Unsupported and Unavailable.
    REGISTER_AND_WAIT(hotkey, finished, Ctrl | Alt, 0x48, GlobalHotkey::Refused);
    QCOMPARE(hotkey.availability(), GlobalHotkey::Availability::Refused);
    QVERIFY(!hotkey.isRegistered());
    // Every session opened for the refused bind is closed again; the wait covers the asynchronous
    // close.
    QTRY_COMPARE_WITH_TIMEOUT(m_portal->closedSessions(), m_portal->sessions(), kWaitMs);

    // Saving the options asks again; this time the desktop agrees.
    m_portal->setBindResponse(0);
    // A refusal is not remembered the way Unsupported is: unregister and register reach the portal
    // again.
    hotkey.unregisterHotkey();
    REGISTER_AND_WAIT(hotkey, finished, Ctrl | Alt, 0x48, GlobalHotkey::Registered);
    QCOMPARE(hotkey.availability(), GlobalHotkey::Availability::Available);
    QVERIFY(hotkey.isRegistered());
}

void TestGlobalHotkeyPortal::invalidCombinationAnswersAtOnce()
{
    GlobalHotkey hotkey(true, client());
    QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);

    // An unknown modifier word and a key without a name: the conflict message, as on X11.
    QCOMPARE(hotkey.registerHotkey(-1, 0x48), GlobalHotkey::Invalid);
    QCOMPARE(hotkey.registerHotkey(Ctrl | Alt, 0x2D), GlobalHotkey::Invalid);
    // The two Invalid answers emitted nothing and bound nothing, so the first registrationFinished
    // belongs to this valid combination.
    REGISTER_AND_WAIT(hotkey, finished, Ctrl | Alt, 0x48, GlobalHotkey::Registered);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_portal->bindings().size(), 1);
}

void TestGlobalHotkeyPortal::portalLeavingTheBusIsNoticed()
{
    GlobalHotkey hotkey(true, client());
    QSignalSpy finished(&hotkey, &GlobalHotkey::registrationFinished);
    REGISTER_AND_WAIT(hotkey, finished, Ctrl | Alt, 0x48, GlobalHotkey::Registered);

    // Its session went with it: the hotkey looks again, finds no portal and no X connection.
    m_portal->stop();
    // No new registerHotkey call: the hotkey notices the portal leaving and, with no X connection
    // offscreen, emits a second registrationFinished on its own.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
    QCOMPARE(resultAt(finished, 1), GlobalHotkey::Unsupported);
    QCOMPARE(hotkey.availability(), GlobalHotkey::Availability::Unavailable);
    QVERIFY(!hotkey.isRegistered());
}

// Creates the QGuiApplication whose platform name initTestCase checks.
QTEST_MAIN(TestGlobalHotkeyPortal)
#include "tst_globalhotkey_portal.moc"
