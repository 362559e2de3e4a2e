// The main window on a Wayland session whose desktop portal offers GlobalShortcuts (a
// stand-in on a bus of the test's own): the hotkey is bound through the portal with the
// configured combination, a press the portal reports hides and shows the window, and a
// combination saved anew is bound again at once.
#include "config.h"
#include "fakeglobalshortcutsportal.h"
#include "globalhotkey.h"
#include "isolatedhome.h"
#include "mainwidget.h"
#include "photoengine.h"
#include "privatesessionbus.h"
#include "refusedport.h"
#include "restrequest.h"
#include "testsession.h"

#include <QtTest>

#include <memory>

namespace {
constexpr int kWaitMs = 15000; // a bound for waits, never a timing check
const QString kToggle = QStringLiteral("toggle-window");
} // namespace

class TestMainWidgetPortal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void portalBindsAndTogglesTheWindow();

private:
    IsolatedHome m_home;
    PrivateSessionBus m_bus;
    RefusedPort m_noService;
    std::unique_ptr<FakeGlobalShortcutsPortal> m_portal;
};

void TestMainWidgetPortal::initTestCase()
{
    QVERIFY(m_home.isValid());
    QString error;
    QVERIFY2(m_bus.start(&error), qPrintable(error));
    // Before anything opens the session bus, so that it is this one, on a Wayland session.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    qputenv("XDG_SESSION_TYPE", "wayland");
    // Nothing here needs the web service; the photos the window asks for go nowhere.
    RestRequest::setHost(QStringLiteral("127.0.0.1:%1").arg(m_noService.port()));
    TestSession::resetSingletons();
    m_portal = std::make_unique<FakeGlobalShortcutsPortal>(m_bus.address());
    QVERIFY(m_portal->start());
}

void TestMainWidgetPortal::cleanupTestCase()
{
    m_portal.reset();
    qunsetenv("XDG_SESSION_TYPE");
    RestRequest::setHost(QString());
    TestSession::resetSingletons();
}

void TestMainWidgetPortal::portalBindsAndTogglesTheWindow()
{
    auto window = std::make_unique<MainWidget>();
    window->engine()->setFollowingWallpaper(false);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // The configured combination (ctrl+alt+h by default), as the portal writes triggers.
    QTRY_COMPARE_WITH_TIMEOUT(m_portal->bindings().size(), 1, kWaitMs);
    const FakeGlobalShortcutsPortal::Binding first = m_portal->bindings().constFirst();
    QCOMPARE(first.shortcutId, kToggle);
    QCOMPARE(first.preferredTrigger, QStringLiteral("CTRL+ALT+h"));
    QCOMPARE(window->hotkey()->route(), GlobalHotkey::Route::Portal);

    // A press the desktop reports hides the window; the next one brings it back.
    m_portal->activate(first.session, kToggle);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), kWaitMs);
    QVERIFY(window->isHiddenByHotkey());
    m_portal->activate(first.session, kToggle);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), kWaitMs);
    QVERIFY(!window->isHiddenByHotkey());

    // A combination saved in the options is bound again at once.
    Config::instance()->setKeys(QStringLiteral("shift+F2"));
    window->registerHotkeySlot();
    QTRY_COMPARE_WITH_TIMEOUT(m_portal->bindings().size(), 2, kWaitMs);
    const FakeGlobalShortcutsPortal::Binding second = m_portal->bindings().constLast();
    QCOMPARE(second.preferredTrigger, QStringLiteral("SHIFT+F2"));
    // Presses of the old binding no longer count; the new one does.
    m_portal->activate(first.session, kToggle);
    QTest::qWait(100);
    QVERIFY(window->isVisible());
    m_portal->activate(second.session, kToggle);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), kWaitMs);
}

QTEST_MAIN(TestMainWidgetPortal)
#include "tst_mainwidget_portal.moc"
