// The main window on a real X server: trayer hosts its tray icon, xdotool clicks and presses
// keys as a user would, and a second X client holds key combinations the window wants. The
// people behind chat messages are looked up at kalvo-service on loopback, signed in as demo.

#include "apppaths.h"
#include "chatmanager.h"
#include "chatwidget.h"
#include "companion.h"
#include "config.h"
#include "desktop.h"
#include "globalhotkey.h"
#include "isolatedhome.h"
#include "mainwidget.h"
#include "modalcatcher.h"
#include "otherxclient.h"
#include "personinfo.h"
#include "photoengine.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "serviceprocess.h"
#include "testsession.h"
#include "transcript.h"
#include "traycontroller.h"
#include "trayhost.h"
#include "userinfo.h"
#include "wallpaperstandin.h"
#include "webtask.h"
#include "xdotool.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

const QString kAppKey = QStringLiteral("5A1D0E77C3B94F28A6D1E0F4B7C29E31");
const QString kPassword = QStringLiteral("demo123");
const QString kConflictText = QStringLiteral("热键冲突，注册失败！");
constexpr int kWaitMs = 20000; // a bound for waits, never a timing check

// Key grabs as the second client makes them: Control+Mod1 is ctrl+alt.
constexpr quint16 kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr quint32 kKeysymH = 'h';
constexpr quint32 kKeysymJ = 'j';
// GlobalHotkey's own modifier bits and key codes, for the marker key.
constexpr int kHotkeyCtrlAlt = 1 | 2;
constexpr int kVirtualKeyM = 0x4D;

} // namespace

class TestMainWidgetX11 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void trayIconSitsInTheTrayWithItsMenu();
    void doubleClickOpensSmallerSenderAndBlinkGoesOn();
    void hotkeyHidesAndShowsTheWindow_data();
    void hotkeyHidesAndShowsTheWindow();
    void hotkeyHidesAWindowTheTrayBroughtBack();
    void combinationHeldElsewhereIsReportedAtStartUp();
    void savedOptionsRegisterTheNewCombination_data();
    void savedOptionsRegisterTheNewCombination();

private:
    std::unique_ptr<MainWidget> openWindow();
    // Presses `keys`, then the marker key: once the marker's press has come in, so has every
    // toggle the keys before it caused (the server delivers in order).
    bool pressThenMarker(const QStringList& keys);

    IsolatedHome m_home;
    WallpaperStandIn m_wallpaper{m_home.filePath(QStringLiteral("tools"))};
    TrayHost m_trayHost;
    std::unique_ptr<ServiceProcess> m_service;
    PersonInfo m_demo2;
    PersonInfo m_demo6;
    QList<QUrl> m_opened;
};

void TestMainWidgetX11::initTestCase()
{
    QVERIFY(m_home.isValid());
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the xcb platform (the test command runs it under xvfb-run)");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
             "xdotool is needed for the keys and the pointer");
    OtherXClient other;
    QVERIFY(other.isValid());
    // The lock keys must start released, or the grabs below are not the plain ones.
    QCOMPARE(other.state() & (XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK), 0);
    // The window's photos become the wallpaper of a stand-in, its companion is a program
    // that is not there, and the hotkey's show opens the photo's page in no browser.
    QVERIFY(m_wallpaper.isValid());
    Companion::setDefaultFolder(m_home.filePath(QStringLiteral("companion")));
    Desktop::setUrlOpener([this](const QUrl& url) {
        m_opened.append(url);
        return true;
    });

    m_service = std::make_unique<ServiceProcess>();
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    TestSession::useService(m_service->host(), kAppKey);

    // Two senders with their records as the window's look-up will find them; demo signs in
    // last and stays.
    QVERIFY(TestSession::signIn(QStringLiteral("demo2"), kPassword, kAppKey));
    const qint64 demo2Id = UserInfo::instance()->userid();
    QVERIFY(TestSession::signIn(QStringLiteral("demo6"), kPassword, kAppKey));
    const qint64 demo6Id = UserInfo::instance()->userid();
    QVERIFY(TestSession::signIn(QStringLiteral("demo"), kPassword, kAppKey));
    QVERIFY(RequestManager::instance()->getPersonInfo(demo2Id, &m_demo2));
    QVERIFY(RequestManager::instance()->getPersonInfo(demo6Id, &m_demo6));
    QVERIFY(!m_demo2.nickName().isEmpty());
    QVERIFY(m_demo2.nickName() != m_demo6.nickName());

    QVERIFY2(m_trayHost.start(), qPrintable(m_trayHost.lastError()));
}

void TestMainWidgetX11::cleanupTestCase()
{
    m_trayHost.stop();
    WebTask::waitForIdle();
    ChatManager::cleanup();
    TestSession::resetSingletons();
    if (m_service)
        QVERIFY(m_service->stop());
    RestRequest::setHost(QString());
    Desktop::setUrlOpener({});
    Companion::setDefaultFolder(QString());
}

void TestMainWidgetX11::cleanup()
{
    const auto open = ChatManager::instance()->chatWidgets();
    qDeleteAll(open);
    WebTask::waitForIdle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ChatManager::cleanup();
    // The options' OK wrote config.ini; the next window starts from the defaults again.
    QFile::remove(AppPaths::configFile());
    Config::destroy();
}

std::unique_ptr<MainWidget> TestMainWidgetX11::openWindow()
{
    auto window = std::make_unique<MainWidget>();
    window->setSoundPlayer([] {});
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), kWaitMs))
        return nullptr;
    return window;
}

bool TestMainWidgetX11::pressThenMarker(const QStringList& keys)
{
    GlobalHotkey marker;
    QSignalSpy pressed(&marker, &GlobalHotkey::activated);
    if (marker.registerHotkey(kHotkeyCtrlAlt, kVirtualKeyM) != GlobalHotkey::Registered)
        return false;
    for (const QString& key : keys) {
        if (!XdoTool::key(key))
            return false;
    }
    return XdoTool::key(QStringLiteral("ctrl+alt+m")) && pressed.wait(kWaitMs);
}

void TestMainWidgetX11::trayIconSitsInTheTrayWithItsMenu()
{
    const std::unique_ptr<MainWidget> window = openWindow();
    QVERIFY(window);
    TrayController* tray = window->tray();
    QVERIFY(tray->trayIcon()->isVisible());
    QVERIFY(tray->isTrayVisible());
    QTRY_VERIFY_WITH_TIMEOUT(TrayHost::iconWindow(), kWaitMs);

    // A right click on the icon in the tray opens the window's menu with the eight entries.
    QVERIFY(TrayHost::openMenu(tray->menu()));
    QCOMPARE(tray->trayIcon()->contextMenu(), tray->menu());
    QStringList texts;
    const QList<QAction*> entries = tray->entries();
    for (const QAction* action : entries) {
        texts.append(action->text());
        QVERIFY2(!tray->menu()->actionGeometry(const_cast<QAction*>(action)).isEmpty(),
                 qPrintable(action->text()));
    }
    QCOMPARE(texts, QStringList({QStringLiteral("打开个人中心"), QStringLiteral("始终在前"),
                                 QStringLiteral("设置"), QStringLiteral("意见反馈"),
                                 QStringLiteral("切换用户"), QStringLiteral("版本升级"),
                                 QStringLiteral("关于"), QStringLiteral("退出")}));
    tray->menu()->hide();
}

void TestMainWidgetX11::doubleClickOpensSmallerSenderAndBlinkGoesOn()
{
    const std::unique_ptr<MainWidget> window = openWindow();
    QVERIFY(window);
    const bool demo2First = m_demo2.userId() < m_demo6.userId();
    const PersonInfo& smaller = demo2First ? m_demo2 : m_demo6;
    const PersonInfo& larger = demo2First ? m_demo6 : m_demo2;

    // The larger id writes first: the order of the ids decides, not the order of arrival.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(TestSession::signIn(window->session(), QStringLiteral("demo"), kPassword, kAppKey));
    QVERIFY(
        TestSession::push(window->session(), {{larger.userId(), now, QStringLiteral("先到的")}}));
    QVERIFY(
        TestSession::push(window->session(), {{smaller.userId(), now, QStringLiteral("后到的")},
                                              {larger.userId(), now, QStringLiteral("还在等")}}));
    TrayController* tray = window->tray();
    QVERIFY(tray->isBlinking());
    QTRY_VERIFY_WITH_TIMEOUT(TrayHost::iconWindow(), kWaitMs);

    QVERIFY(TrayHost::clickIcon(QStringLiteral("1"), 2));
    ChatManager* chats = ChatManager::instance();
    QTRY_VERIFY_WITH_TIMEOUT(chats->chatWidget(smaller.userId()), kWaitMs);
    const ChatWidget* chat = chats->chatWidget(smaller.userId());
    QTRY_VERIFY_WITH_TIMEOUT(chat->isVisible(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), chat, kWaitMs);
    // The record the look-up found, and the sender's waiting message shown in the window.
    QCOMPARE(chat->person().nickName(), smaller.nickName());
    const QStringList shown = Transcript::of(*chat);
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.constFirst().startsWith(smaller.nickName()), qPrintable(shown.constFirst()));
    QVERIFY2(shown.constFirst().endsWith(QStringLiteral("后到的")), qPrintable(shown.first()));

    // The other sender still waits, unopened, and the icon blinks on for it.
    QVERIFY(!chats->chatWidget(larger.userId()));
    QCOMPARE(chats->waitingMessages().keys(), QList<qint64>{larger.userId()});
    QCOMPARE(chats->waitingMessages().value(larger.userId()).size(), 2);
    QVERIFY(tray->isBlinking());
}

void TestMainWidgetX11::hotkeyHidesAndShowsTheWindow_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("focusElsewhere");

    QTest::newRow("shown") << QStringLiteral("shown") << false;
    // The user worked in another program's window while the window was away.
    QTest::newRow("shown, other window focused") << QStringLiteral("shown") << true;
    // Out of sight already: the first press brings it back, normal.
    QTest::newRow("minimized") << QStringLiteral("minimized") << false;
    QTest::newRow("closed to the tray") << QStringLiteral("closed") << false;
}

void TestMainWidgetX11::hotkeyHidesAndShowsTheWindow()
{
    QFETCH(QString, before);
    QFETCH(bool, focusElsewhere);

    const std::unique_ptr<MainWidget> window = openWindow();
    QVERIFY(window);
    // The default combination from config.ini's defaults, registered at start-up.
    QCOMPARE(Config::instance()->keys(), QStringLiteral("ctrl+alt+h"));
    QTRY_VERIFY_WITH_TIMEOUT(window->hotkey()->isRegistered(), kWaitMs);
    // With a photo there is a page that a wrong route would open.
    QTRY_VERIFY_WITH_TIMEOUT(window->engine()->currentPhoto(), kWaitMs);
    m_opened.clear();
    QSignalSpy bigClock(window.get(), &MainWidget::showbigclockSig);
    QList<bool> expected;

    if (before == QLatin1String("shown")) {
        QVERIFY(XdoTool::key(QStringLiteral("ctrl+alt+h")));
        QTRY_VERIFY_WITH_TIMEOUT(window->isHidden(), kWaitMs);
        QVERIFY(window->isHiddenByHotkey());
        expected.append(false);
    } else if (before == QLatin1String("minimized")) {
        window->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), kWaitMs);
    } else {
        // With a tray, closing hides the window there.
        QVERIFY(!window->close());
        QVERIFY(window->isHidden());
    }
    OtherXClient other;
    if (focusElsewhere) {
        QVERIFY(other.focusOwnWindow());
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeWindow(), kWaitMs);
    }

    QVERIFY(XdoTool::key(QStringLiteral("ctrl+alt+h")));
    expected.append(true);
    QTRY_COMPARE_WITH_TIMEOUT(bigClock.count(), expected.size(), kWaitMs);
    QVERIFY(window->isVisible());
    QVERIFY(!window->isHiddenByHotkey());
    QVERIFY(!window->isMinimized());
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), window.get(), kWaitMs);
    QList<bool> emitted;
    for (const QList<QVariant>& arguments : std::as_const(bigClock))
        emitted.append(arguments.at(0).toBool());
    QCOMPARE(emitted, expected);
    // Hiding and showing the window is all the key does: no web page opens.
    QVERIFY(m_opened.isEmpty());
}

void TestMainWidgetX11::hotkeyHidesAWindowTheTrayBroughtBack()
{
    const std::unique_ptr<MainWidget> window = openWindow();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->hotkey()->isRegistered(), kWaitMs);
    QSignalSpy bigClock(window.get(), &MainWidget::showbigclockSig);
    QVERIFY(XdoTool::key(QStringLiteral("ctrl+alt+h")));
    QTRY_VERIFY_WITH_TIMEOUT(window->isHidden(), kWaitMs);

    // A double click on the icon with nothing waiting shows the window; the next press is
    // the user's wish to hide it again, not a second show.
    QTRY_VERIFY_WITH_TIMEOUT(TrayHost::iconWindow(), kWaitMs);
    QVERIFY(TrayHost::clickIcon(QStringLiteral("1"), 2));
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), kWaitMs);
    QVERIFY(XdoTool::key(QStringLiteral("ctrl+alt+h")));
    QTRY_COMPARE_WITH_TIMEOUT(bigClock.count(), 2, kWaitMs);
    QCOMPARE(bigClock.at(1).at(0).toBool(), false);
    QVERIFY(window->isHidden());
    QVERIFY(window->isHiddenByHotkey());
}

void TestMainWidgetX11::combinationHeldElsewhereIsReportedAtStartUp()
{
    OtherXClient other;
    QVERIFY(other.isValid());
    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), 0);
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    // Put on the screen for the user to read before it is closed.
    QList<bool> exposed;
    ModalCatcher catcher("MyMessageBox", [&](QWidget* box) {
        exposed.append(QTest::qWaitForWindowExposed(box, kWaitMs));
    });

    const std::unique_ptr<MainWidget> window = openWindow();
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(catcher.texts(), QStringList{kConflictText}, kWaitMs);
    QCOMPARE(exposed, QList<bool>{true});
    QVERIFY(!window->hotkey()->isRegistered());

    // The program runs on without a hotkey: the window stays, nothing quits, and no variant
    // of the combination (with Num Lock) is left half taken by the window.
    QVERIFY(window->isVisible());
    QCOMPARE(quitting.count(), 0);
    QCOMPARE(other.grab(kCtrlAlt | XCB_MOD_MASK_2, kKeysymH), 0);
}

void TestMainWidgetX11::savedOptionsRegisterTheNewCombination_data()
{
    QTest::addColumn<bool>("heldElsewhere");

    QTest::newRow("free") << false;
    QTest::newRow("held by another client") << true;
}

void TestMainWidgetX11::savedOptionsRegisterTheNewCombination()
{
    QFETCH(bool, heldElsewhere);

    OtherXClient other;
    QVERIFY(other.isValid());
    const std::unique_ptr<MainWidget> window = openWindow();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->hotkey()->isRegistered(), kWaitMs);
    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), OtherXClient::kBadAccess);
    if (heldElsewhere)
        QCOMPARE(other.grab(kCtrlAlt, kKeysymJ), 0);

    // config.ini now says ctrl+alt+j; OK in the options saves and re-registers at once.
    Config::instance()->setKeys(QStringLiteral("ctrl+alt+j"));
    ModalCatcher errors("MyMessageBox");
    ModalCatcher options("Options", [](QWidget* dialog) {
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("btn_ok"));
        QVERIFY(ok);
        ok->click();
    });
    window->tray()->entries().at(2)->trigger();
    QCOMPARE(options.seen(), QStringList{QStringLiteral("Options")});
    QCOMPARE(window->hotkey()->isRegistered(), !heldElsewhere);
    QCOMPARE(errors.texts(), heldElsewhere ? QStringList{kConflictText} : QStringList{});

    // The old combination is let go; the new one is the window's unless another holds it.
    QCOMPARE(other.grab(kCtrlAlt, kKeysymH), 0);
    other.ungrab(kCtrlAlt, kKeysymH);
    if (heldElsewhere) // let go, so that the press below reaches whoever grabbed it
        other.ungrab(kCtrlAlt, kKeysymJ);
    else
        QCOMPARE(other.grab(kCtrlAlt, kKeysymJ), OtherXClient::kBadAccess);

    // Pressed by the user: the old combination does nothing, the new one hides the window.
    QSignalSpy bigClock(window.get(), &MainWidget::showbigclockSig);
    QVERIFY(pressThenMarker({QStringLiteral("ctrl+alt+h"), QStringLiteral("ctrl+alt+j")}));
    if (heldElsewhere) {
        QCOMPARE(bigClock.count(), 0);
        QVERIFY(window->isVisible());
        return;
    }
    QCOMPARE(bigClock.count(), 1);
    QCOMPARE(bigClock.at(0).at(0).toBool(), false);
    QVERIFY(window->isHidden());
    QVERIFY(XdoTool::key(QStringLiteral("ctrl+alt+j")));
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), kWaitMs);
}

QTEST_MAIN(TestMainWidgetX11)
#include "tst_mainwidget_x11.moc"
