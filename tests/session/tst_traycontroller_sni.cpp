// The tray icon in a StatusNotifierItem tray: Qt exports the icon over D-Bus to a stand-in
// watcher on a session bus of the test's own, and the test calls the icon as such a tray
// does when the user clicks it.

#include "fakestatusnotifierwatcher.h"
#include "isolatedhome.h"
#include "privatesessionbus.h"
#include "traycontroller.h"
#include "traytest.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <set>

using TrayTest::smallestOf;

namespace {
constexpr int kWaitMs = 20000; // a bound for waits, never a timing check
constexpr qint64 kSmaller = 4;
constexpr qint64 kLarger = 90000000009;

// The labels of a dbusmenu layout node (id, properties, children) and all below it, in order;
// separators have none.
void labelsOf(const QDBusArgument& node, QStringList* labels)
{
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    if (properties.value(QStringLiteral("type")).toString() != QLatin1String("separator") &&
        properties.contains(QStringLiteral("label")))
        labels->append(properties.value(QStringLiteral("label")).toString());
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        labelsOf(qvariant_cast<QDBusArgument>(child.variant()), labels);
    }
    node.endArray();
    node.endStructure();
}

// The window as the main window answers the tray: shown and activated, or the waiting chat
// opened (which reads that sender's messages).
class TrayWindow
{
public:
    explicit TrayWindow(std::set<qint64> waiting = {})
        : m_waiting(std::move(waiting))
    {
        tray.setWaitingSender(smallestOf(m_waiting));
        QObject::connect(&tray, &TrayController::showWindowSig, &window, [this] {
            window.showNormal();
            window.activateWindow();
        });
        QObject::connect(&tray, &TrayController::openWaitingChatSig, &window,
                         [this](qint64 sender) {
                             opened.append(sender);
                             m_waiting.erase(sender);
                         });
    }

    QWidget window;
    TrayController tray{&window};
    QList<qint64> opened;

private:
    std::set<qint64> m_waiting;
};
} // namespace

class TestTrayControllerSni : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void iconRegistersWithItsMenu();
    void activateOpensSmallerWaitingElseShowsWindow_data();
    void activateOpensSmallerWaitingElseShowsWindow();
    void onlyActivateActs_data();
    void onlyActivateActs();
    void clicksFollowTheHost_data();
    void clicksFollowTheHost();

private:
    // The tray's one registered item, once it is there.
    QString registeredItem();
    // Calls a method of the item as the tray does and waits for its answer.
    bool callItem(const QString& item, const QString& method);

    IsolatedHome m_home;
    PrivateSessionBus m_bus;
    std::unique_ptr<FakeStatusNotifierWatcher> m_watcher;
};

void TestTrayControllerSni::initTestCase()
{
    QVERIFY(m_home.isValid());
    QString error;
    QVERIFY2(m_bus.start(&error), qPrintable(error));
    // Before anything opens the session bus, so that it is this one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    // Qt chooses between the D-Bus and the XEmbed icon once per process, when it makes the
    // first icon: the watcher with its host is there before that.
    m_watcher = std::make_unique<FakeStatusNotifierWatcher>(m_bus.address());
    QVERIFY(m_watcher->start());
}

void TestTrayControllerSni::init()
{
    // Every test leaves with the last icon gone and the watcher back to a tray with a host.
    QVERIFY(m_watcher->start());
    m_watcher->setHostRegistered(true);
    QTRY_VERIFY_WITH_TIMEOUT(m_watcher->items().isEmpty(), kWaitMs);
}

QString TestTrayControllerSni::registeredItem()
{
    if (!QTest::qWaitFor([this] { return m_watcher->items().size() == 1; }, kWaitMs))
        return QString();
    return m_watcher->items().constFirst();
}

bool TestTrayControllerSni::callItem(const QString& item, const QString& method)
{
    QDBusPendingCall call = m_watcher->callItem(item, method, {0, 0});
    // The icon answers on this thread: waiting must run its events.
    if (!QTest::qWaitFor([&call] { return call.isFinished(); }, kWaitMs))
        return false;
    if (call.isError())
        qWarning() << method << call.error();
    return !call.isError();
}

void TestTrayControllerSni::iconRegistersWithItsMenu()
{
    TrayWindow shown;
    const QString item = registeredItem();
    QVERIFY(!item.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(shown.tray.isStatusNotifierHost(), kWaitMs);
    QVERIFY(shown.tray.isTrayVisible());

    // The tray draws the program's menu, exported beside the icon: the eight entries.
    QDBusPendingReply<QDBusVariant> menu = m_watcher->itemProperty(item, QStringLiteral("Menu"));
    QVERIFY(QTest::qWaitFor([&menu] { return menu.isFinished(); }, kWaitMs));
    QVERIFY2(menu.isValid(), qPrintable(menu.error().message()));
    const QString menuPath = qvariant_cast<QDBusObjectPath>(menu.value().variant()).path();
    QDBusPendingCall layout = m_watcher->menuLayout(item, menuPath);
    QVERIFY(QTest::qWaitFor([&layout] { return layout.isFinished(); }, kWaitMs));
    QVERIFY2(!layout.isError(), qPrintable(layout.error().message()));
    const QList<QVariant> answer = layout.reply().arguments();
    QCOMPARE(answer.size(), 2);
    QStringList labels;
    labelsOf(qvariant_cast<QDBusArgument>(answer.at(1)), &labels);
    QCOMPARE(labels, QStringList({QStringLiteral("打开个人中心"), QStringLiteral("始终在前"),
                                  QStringLiteral("设置"), QStringLiteral("意见反馈"),
                                  QStringLiteral("切换用户"), QStringLiteral("版本升级"),
                                  QStringLiteral("关于"), QStringLiteral("退出")}));
}

void TestTrayControllerSni::activateOpensSmallerWaitingElseShowsWindow_data()
{
    QTest::addColumn<QList<qint64>>("waiting");
    QTest::addColumn<QList<qint64>>("opened");

    QTest::newRow("nothing waits: the window") << QList<qint64>{} << QList<qint64>{};
    QTest::newRow("two senders: the smaller, then the other")
        << QList<qint64>{kLarger, kSmaller} << QList<qint64>{kSmaller, kLarger};
}

void TestTrayControllerSni::activateOpensSmallerWaitingElseShowsWindow()
{
    QFETCH(QList<qint64>, waiting);
    QFETCH(QList<qint64>, opened);

    TrayWindow hidden({waiting.begin(), waiting.end()});
    QSignalSpy show(&hidden.tray, &TrayController::showWindowSig);
    const QString item = registeredItem();
    QVERIFY(!item.isEmpty());
    QVERIFY(!hidden.window.isVisible());

    // One click each: a StatusNotifierItem tray has no double click.
    for (int click = 1; click <= qMax(1, int(opened.size())); ++click) {
        QVERIFY(callItem(item, QStringLiteral("Activate")));
        QTRY_COMPARE_WITH_TIMEOUT(hidden.opened, opened.mid(0, click), kWaitMs);
    }
    if (opened.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(show.count(), 1, kWaitMs);
        QVERIFY(QTest::qWaitForWindowExposed(&hidden.window, kWaitMs));
    } else {
        QCOMPARE(show.count(), 0);
        QVERIFY(!hidden.window.isVisible());
    }
}

void TestTrayControllerSni::onlyActivateActs_data()
{
    QTest::addColumn<QString>("method");

    // Qt 6.4 reports SecondaryActivate (the middle button) as MiddleClick, and ContextMenu
    // (from a tray that cannot draw the exported menu) as Context.
    QTest::newRow("SecondaryActivate") << QStringLiteral("SecondaryActivate");
    QTest::newRow("ContextMenu") << QStringLiteral("ContextMenu");
}

void TestTrayControllerSni::onlyActivateActs()
{
    QFETCH(QString, method);

    TrayWindow hidden({kLarger, kSmaller});
    QSignalSpy show(&hidden.tray, &TrayController::showWindowSig);
    const QString item = registeredItem();
    QVERIFY(!item.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(hidden.tray.isStatusNotifierHost(), kWaitMs);

    QVERIFY(callItem(item, method));
    QVERIFY(callItem(item, method));
    // Calls are answered in order: once the click's chat is open, the others are handled.
    QVERIFY(callItem(item, QStringLiteral("Activate")));
    QTRY_COMPARE_WITH_TIMEOUT(hidden.opened, QList<qint64>{kSmaller}, kWaitMs);
    QCOMPARE(show.count(), 0);
    QVERIFY(!hidden.window.isVisible());
}

void TestTrayControllerSni::clicksFollowTheHost_data()
{
    QTest::addColumn<bool>("watcherStays");

    QTest::newRow("the watcher leaves the bus and comes back") << false;
    QTest::newRow("the watcher's host goes and comes back") << true;
}

void TestTrayControllerSni::clicksFollowTheHost()
{
    QFETCH(bool, watcherStays);

    TrayWindow hidden({kSmaller});
    QSignalSpy show(&hidden.tray, &TrayController::showWindowSig);
    QVERIFY(!registeredItem().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(hidden.tray.isStatusNotifierHost(), kWaitMs);

    if (watcherStays)
        m_watcher->setHostRegistered(false);
    else
        m_watcher->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!hidden.tray.isStatusNotifierHost(), kWaitMs);
    // Without a host, a click can only come from an XEmbed tray: it does nothing, not even
    // once a host is back.
    Q_EMIT hidden.tray.trayIcon()->activated(QSystemTrayIcon::Trigger);
    if (watcherStays)
        m_watcher->setHostRegistered(true);
    else
        QVERIFY(m_watcher->start());
    QTRY_VERIFY_WITH_TIMEOUT(hidden.tray.isStatusNotifierHost(), kWaitMs);
    QVERIFY(hidden.opened.isEmpty());

    // A watcher that comes back is told about the icon again, and its clicks act.
    const QString item = registeredItem();
    QVERIFY(!item.isEmpty());
    QVERIFY(callItem(item, QStringLiteral("Activate")));
    QTRY_COMPARE_WITH_TIMEOUT(hidden.opened, QList<qint64>{kSmaller}, kWaitMs);
    QVERIFY(callItem(item, QStringLiteral("Activate")));
    QTRY_COMPARE_WITH_TIMEOUT(show.count(), 1, kWaitMs);
    QVERIFY(QTest::qWaitForWindowExposed(&hidden.window, kWaitMs));
}

QTEST_MAIN(TestTrayControllerSni)
#include "tst_traycontroller_sni.moc"
