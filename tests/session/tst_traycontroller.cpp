// The tray icon's menu, "always on top", blinking, and clicks by kind of tray, offscreen.

#include "desktop.h"
#include "facemanager.h"
#include "isolatedhome.h"
#include "registry.h"
#include "servicesettings.h"
#include "traycontroller.h"
#include "traytest.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QUrl>
#include <QWidget>
#include <QtTest>

#include <set>

using TrayTest::imageOf;
using TrayTest::smallestOf;

namespace {

// Catches the close of a window and what the tray showed at that moment.
class CloseWatch : public QObject
{
public:
    // Only the tray pointer is kept, so the tray must outlive the watch; in
    // exitHidesIconBeforeClosing the watch is declared after the window and the tray, so it is
    // destroyed first.
    CloseWatch(QWidget* window, TrayController* tray)
        : m_tray(tray)
    {
        window->installEventFilter(this);
    }
    int closes = 0;
    // Starts true, so the later check that it is false can only pass once a close has been seen
    // with the icon already hidden.
    bool iconVisibleAtClose = true;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            ++closes;
            iconVisibleAtClose = m_tray->trayIcon()->isVisible();
        }
        // Returning false lets the close event go on to the window, so the watch only observes and
        // never changes the outcome.
        return false;
    }

private:
    TrayController* m_tray;
};

} // namespace

// Each test builds its own window and TrayController on the stack; init and cleanup give every
// test a fresh isolated home and an emptied face cache.
class TestTrayController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void menuHoldsEightEntriesInOrder();
    void entriesReachTheWindow_data();
    void entriesReachTheWindow();
    void sitePagesOpenInBrowser_data();
    void sitePagesOpenInBrowser();
    void onTopAllStoredAndRestored();
    void blinkAlternatesFaceAndNothingUntilRead_data();
    void blinkAlternatesFaceAndNothingUntilRead();
    void clickOpensSmallestWaitingElseWindow_data();
    void clickOpensSmallestWaitingElseWindow();
    void exitHidesIconBeforeClosing();
    void trayVisibleNeedsHostAndIcon_data();
    void trayVisibleNeedsHostAndIcon();

private:
    std::unique_ptr<IsolatedHome> m_home;
};

void TestTrayController::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    // The face cache is emptied before and after each test, so a face saved for the sender in one
    // row of the blink test is gone when the next row expects the default face.
    FaceManager::cleanup();
}

void TestTrayController::cleanup()
{
    FaceManager::cleanup();
    // Clears the opener that sitePagesOpenInBrowser installs, whose lambda refers to a local list
    // that no longer exists once that test returns.
    Desktop::setUrlOpener({});
    // The home goes last, after the face cache and the opener no longer depend on it.
    m_home.reset();
}

void TestTrayController::menuHoldsEightEntriesInOrder()
{
    QWidget window;
    TrayController tray(&window);

    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("打开个人中心"), QString()},
        {QStringLiteral("始终在前"), QStringLiteral(":/images/ontopall.png")},
        {QStringLiteral("设置"), QStringLiteral(":/images/options.png")},
        {QStringLiteral("意见反馈"), QStringLiteral(":/images/feedback.png")},
        {QStringLiteral("切换用户"), QStringLiteral(":/images/relogin.png")},
        {QStringLiteral("版本升级"), QStringLiteral(":/images/update.png")},
        {QStringLiteral("关于"), QStringLiteral(":/images/about.png")},
        {QStringLiteral("退出"), QStringLiteral(":/images/exit.png")},
    };
    // A separator before every entry but the first.
    const QList<QAction*> all = tray.menu()->actions();
    // Eight entries with a separator between each pair make 2 * 8 - 1 = 15 actions, and the
    // separators sit at the odd indexes 1, 3, … 13.
    QCOMPARE(all.size(), 2 * expected.size() - 1);
    for (int i = 0; i < all.size(); ++i)
        QCOMPARE(all.at(i)->isSeparator(), i % 2 == 1);

    // entries() holds only the eight real actions, without the separators, in menu order.
    const QList<QAction*> entries = tray.entries();
    QCOMPARE(entries.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(entries.at(i)->text(), expected.at(i).first);
        // Only the second entry, the "always on top" one, is checkable.
        QCOMPARE(entries.at(i)->isCheckable(), i == 1);
        // The first entry has no icon; the others are compared as images, because two QIcon
        // objects cannot be compared directly.
        if (expected.at(i).second.isEmpty())
            QVERIFY(entries.at(i)->icon().isNull());
        else
            QCOMPARE(imageOf(entries.at(i)->icon()), imageOf(expected.at(i).second));
    }
    // The window owns the menu, so the menu is destroyed with it.
    QCOMPARE(tray.menu()->parent(), &window);
    QCOMPARE(tray.trayIcon()->contextMenu(), tray.menu());
    QCOMPARE(tray.trayIcon()->toolTip(), QStringLiteral("卡沃珀岚"));
    QCOMPARE(imageOf(tray.trayIcon()->icon()), imageOf(QStringLiteral(":/images/app.ico")));
    // The icon is shown as soon as the controller is built, without any call.
    QVERIFY(tray.trayIcon()->isVisible());
}

void TestTrayController::entriesReachTheWindow_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QByteArray>("signal");

    // The first column indexes entries(). Entries 0 and 3 open web pages, 1 toggles on-top and 7
    // exits, so only these four emit one of the window's signals.
    QTest::newRow("设置") << 2 << QByteArray(SIGNAL(optionSig()));
    QTest::newRow("切换用户") << 4 << QByteArray(SIGNAL(changeUserSig()));
    QTest::newRow("版本升级") << 5 << QByteArray(SIGNAL(updateSig()));
    QTest::newRow("关于") << 6 << QByteArray(SIGNAL(aboutSig()));
}

void TestTrayController::entriesReachTheWindow()
{
    QFETCH(int, entry);
    QFETCH(QByteArray, signal);

    QWidget window;
    TrayController tray(&window);
    // One spy per signal checks that the triggered entry emits exactly its own signal and none of
    // the other three.
    const QList<QByteArray> all = {SIGNAL(optionSig()), SIGNAL(changeUserSig()),
                                   SIGNAL(updateSig()), SIGNAL(aboutSig())};
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const QByteArray& each : all)
        spies.push_back(std::make_unique<QSignalSpy>(&tray, each.constData()));

    tray.entries().at(entry)->trigger();
    for (int i = 0; i < all.size(); ++i)
        QCOMPARE(spies.at(i)->count(), all.at(i) == signal ? 1 : 0);
}

void TestTrayController::sitePagesOpenInBrowser_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("url");

    // The page address is the site url with a path added: the base ending in "/base" plus
    // "/home/index" for entry 0, or plus "/user/feedback" for entry 3.
    QTest::newRow("打开个人中心") << 0 << QStringLiteral("http://site.test:8080/base/home/index");
    QTest::newRow("意见反馈") << 3 << QStringLiteral("http://site.test:8080/base/user/feedback");
}

void TestTrayController::sitePagesOpenInBrowser()
{
    QFETCH(int, entry);
    QFETCH(QString, url);

    ServiceSettings settings = ServiceSettings::defaults();
    settings.siteUrl = QStringLiteral("http://site.test:8080/base");
    ServiceSettings::setCurrent(settings);
    QList<QUrl> opened;
    // The opener stands in for the browser; it records each address it gets and reports success.
    Desktop::setUrlOpener([&opened](const QUrl& address) {
        opened.append(address);
        return true;
    });

    QWidget window;
    TrayController tray(&window);
    tray.entries().at(entry)->trigger();
    // The defaults are put back before the compare, because a failing QCOMPARE returns at once and
    // would otherwise leave the test site url set for the tests that follow.
    ServiceSettings::setCurrent(ServiceSettings::defaults());
    QCOMPARE(opened, QList<QUrl>{QUrl(url)});
}

void TestTrayController::onTopAllStoredAndRestored()
{
    // The registry value under which the on-top choice is stored.
    const QString name = QStringLiteral("OnTopAll");
    {
        QWidget window;
        TrayController tray(&window);
        QAction* onTop = tray.onTopAllAction();
        QVERIFY(!onTop->isChecked());
        QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

        // One trigger checks the action, sets the on-top flag on the window, swaps in the selected
        // icon and stores true.
        onTop->trigger();
        QVERIFY(onTop->isChecked());
        QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(window.isVisible()); // new flags hide a window; it is shown again
        QCOMPARE(imageOf(onTop->icon()), imageOf(QStringLiteral(":/images/selected.png")));
        QCOMPARE(Registry::value(Registry::kalvoKey, name), QVariant(true));
    }
    {
        // The next start keeps the window on top from the beginning.
        QWidget window;
        // A second controller reads the stored value when it is built, so it starts checked and on
        // top.
        TrayController tray(&window);
        QAction* onTop = tray.onTopAllAction();
        QVERIFY(onTop->isChecked());
        QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(imageOf(onTop->icon()), imageOf(QStringLiteral(":/images/selected.png")));

        onTop->trigger();
        QVERIFY(!onTop->isChecked());
        QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(imageOf(onTop->icon()), imageOf(QStringLiteral(":/images/ontopall.png")));
        // Unchecking stores false rather than removing the value, so the key is still present
        // afterwards.
        QCOMPARE(Registry::value(Registry::kalvoKey, name).toBool(), false);
        QVERIFY(Registry::contains(Registry::kalvoKey, name));
    }
}

void TestTrayController::blinkAlternatesFaceAndNothingUntilRead_data()
{
    QTest::addColumn<bool>("storedFace");

    QTest::newRow("the sender's face") << true;
    QTest::newRow("no face: the default") << false;
}

void TestTrayController::blinkAlternatesFaceAndNothingUntilRead()
{
    QFETCH(bool, storedFace);

    // The face is saved under the sender's id written as decimal text.
    constexpr qint64 kSender = 70000000001;
    QImage face(16, 16, QImage::Format_ARGB32);
    face.fill(Qt::magenta);
    if (storedFace)
        QVERIFY(FaceManager::instance()->saveImage(face, QString::number(kSender), "PNG"));
    // The expected blink image is the saved face, or else the built-in default face.
    const QImage expected = storedFace ? imageOf(QIcon(QPixmap::fromImage(face)))
                                       : imageOf(QStringLiteral(":/images/default-face.png"));

    QWidget window;
    TrayController tray(&window);
    std::set<qint64> waiting;
    // The tray is given a view of the set rather than a fixed id, so it sees the later insert and
    // clear without being told again.
    tray.setWaitingSender(smallestOf(waiting));

    // With the set empty, starting the blink does nothing.
    tray.startBlinkSlot();
    QVERIFY(!tray.isBlinking()); // nothing waits

    waiting.insert(kSender);
    tray.startBlinkSlot();
    QVERIFY(tray.isBlinking());
    // Each step flips the icon, first to nothing and then to the face; two rounds show that it
    // keeps alternating instead of settling.
    for (int round = 0; round < 2; ++round) {
        tray.changeTrayIconSlot();
        QVERIFY(tray.trayIcon()->icon().isNull());
        tray.changeTrayIconSlot();
        QCOMPARE(imageOf(tray.trayIcon()->icon()), expected);
    }
    // The timer drives the same steps.
    QTRY_VERIFY(tray.trayIcon()->icon().isNull());
    QTRY_COMPARE(imageOf(tray.trayIcon()->icon()), expected);

    // Read: the next step stops and puts the normal icon back.
    waiting.clear();
    // Once nothing waits, the next step stops the blink and puts back the normal icon.
    QTRY_VERIFY(!tray.isBlinking());
    QCOMPARE(imageOf(tray.trayIcon()->icon()), imageOf(TrayController::normalIcon()));
}

void TestTrayController::clickOpensSmallestWaitingElseWindow_data()
{
    QTest::addColumn<bool>("statusNotifierHost");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QList<qint64>>("waiting");
    QTest::addColumn<qint64>("opened"); // 0: none
    QTest::addColumn<int>("shown");

    // The reasons are stored as ints so they fit the data column.
    const auto click = int(QSystemTrayIcon::Trigger);
    const auto doubleClick = int(QSystemTrayIcon::DoubleClick);
    const auto context = int(QSystemTrayIcon::Context);
    const auto middle = int(QSystemTrayIcon::MiddleClick);
    // The larger id comes first in the list; the std::set orders them, so 4 is chosen whatever the
    // insertion order.
    const QList<qint64> two = {90000000009, 4};

    // An XEmbed tray (or none): only the double click.
    QTest::newRow("XEmbed, double click, nothing waits")
        << false << doubleClick << QList<qint64>{} << qint64(0) << 1;
    // Acting on a double click opens the smallest waiting sender's chat instead of showing the
    // window.
    QTest::newRow("XEmbed, double click, two senders: the smaller id")
        << false << doubleClick << two << qint64(4) << 0;
    // A single click on an XEmbed tray does nothing, even with senders waiting.
    QTest::newRow("XEmbed, single click") << false << click << two << qint64(0) << 0;
    QTest::newRow("XEmbed, single click, nothing waits")
        << false << click << QList<qint64>{} << qint64(0) << 0;
    QTest::newRow("XEmbed, context click") << false << context << two << qint64(0) << 0;
    QTest::newRow("XEmbed, middle click") << false << middle << two << qint64(0) << 0;

    // A StatusNotifierItem tray: its Activate comes as a click.
    QTest::newRow("D-Bus, click, nothing waits")
        << true << click << QList<qint64>{} << qint64(0) << 1;
    // With a host, a single click does what the double click does on an XEmbed tray.
    QTest::newRow("D-Bus, click, two senders: the smaller id")
        << true << click << two << qint64(4) << 0;
    // Only an XEmbed icon proxied into such a tray reports one, after its first press came
    // as a click.
    QTest::newRow("D-Bus, double click") << true << doubleClick << two << qint64(0) << 0;
    // Context and middle clicks never act on either kind of tray.
    QTest::newRow("D-Bus, ContextMenu") << true << context << two << qint64(0) << 0;
    QTest::newRow("D-Bus, SecondaryActivate")
        << true << middle << QList<qint64>{} << qint64(0) << 0;
}

void TestTrayController::clickOpensSmallestWaitingElseWindow()
{
    QFETCH(bool, statusNotifierHost);
    QFETCH(int, reason);
    QFETCH(QList<qint64>, waiting);
    QFETCH(qint64, opened);
    QFETCH(int, shown);

    QWidget window;
    TrayController tray(&window);
    // Replaces the host probe, so each row picks the kind of tray without any D-Bus.
    tray.setStatusNotifierHostCheck([statusNotifierHost] { return statusNotifierHost; });
    QCOMPARE(tray.isStatusNotifierHost(), statusNotifierHost);
    const std::set<qint64> senders(waiting.begin(), waiting.end());
    tray.setWaitingSender(smallestOf(senders));
    QSignalSpy open(&tray, &TrayController::openWaitingChatSig);
    QSignalSpy show(&tray, &TrayController::showWindowSig);

    // Emitting the icon's signal directly stands in for a user's click.
    Q_EMIT tray.trayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(open.count(), opened ? 1 : 0);
    // openWaitingChatSig carries the sender id as its first argument.
    if (opened)
        QCOMPARE(open.at(0).at(0).toLongLong(), opened);
    QCOMPARE(show.count(), shown);
}

void TestTrayController::exitHidesIconBeforeClosing()
{
    QWidget window;
    TrayController tray(&window);
    // Forces a host to be reported, so that the tray counts as visible before the exit.
    tray.setTrayCheck([] { return true; });
    window.show();
    QVERIFY(tray.isTrayVisible());
    CloseWatch watch(&window, &tray);

    // The last entry is the exit entry.
    tray.entries().constLast()->trigger();
    QCOMPARE(watch.closes, 1);
    // The icon was already hidden when the window received its close event.
    QVERIFY(!watch.iconVisibleAtClose);
    QVERIFY(!window.isVisible());
    QVERIFY(!tray.isTrayVisible());
}

void TestTrayController::trayVisibleNeedsHostAndIcon_data()
{
    QTest::addColumn<bool>("host");
    QTest::addColumn<bool>("iconShown");
    QTest::addColumn<bool>("visible");

    // The tray is visible only when a host is reported and the icon is shown; either one alone is
    // not enough.
    QTest::newRow("host, icon shown") << true << true << true;
    QTest::newRow("host, icon hidden") << true << false << false;
    QTest::newRow("no host") << false << true << false;
}

void TestTrayController::trayVisibleNeedsHostAndIcon()
{
    QFETCH(bool, host);
    QFETCH(bool, iconShown);
    QFETCH(bool, visible);

    QWidget window;
    TrayController tray(&window);
    tray.setTrayCheck([host] { return host; });
    tray.trayIcon()->setVisible(iconShown);
    QCOMPARE(tray.isTrayVisible(), visible);
    // The same answer is also exposed through the trayVisible property.
    QCOMPARE(tray.property("trayVisible").toBool(), visible);
}

QTEST_MAIN(TestTrayController)
#include "tst_traycontroller.moc"
