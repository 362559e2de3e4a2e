// The main window in the test's own process, offscreen, against kalvo-service on free
// loopback ports with a fresh database: chat routing, presence, notices, the close rule,
// sign-in and sign-out, the companion at start, the page button and the keyboard.

#include "chatmanager.h"
#include "chatmessage.h"
#include "chatwidget.h"
#include "clientsession.h"
#include "clock.h"
#include "companionstandin.h"
#include "concernswidget.h"
#include "config.h"
#include "contactsfixture.h"
#include "friendswidget.h"
#include "infowidget.h"
#include "listswidget.h"
#include "login.h"
#include "mainwidget.h"
#include "mainwindowfixture.h"
#include "modalcatcher.h"
#include "msgsocket.h"
#include "mymessagebox.h"
#include "noticedetail.h"
#include "notifywidget.h"
#include "onlinewidget.h"
#include "otherdesktop.h"
#include "recentswidget.h"
#include "refusedport.h"
#include "restrequest.h"
#include "secretservice.h"
#include "serverpush.h"
#include "serviceprocess.h"
#include "singlerequest.h"
#include "testsession.h"
#include "toplevels.h"
#include "transcript.h"
#include "traycontroller.h"
#include "traytest.h"
#include "usercard.h"
#include "usercardinfo.h"
#include "userinfo.h"
#include "wallpaperstandin.h"
#include "webtask.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using ContactsFixture::ids;
using TrayTest::imageOf;

namespace {

const QString kAppKey = QStringLiteral("3AE3A16DFFCB7A42F3EFF2B2FF857C97");
const QString kPassword = QStringLiteral("demo123");
constexpr int kWaitMs = 30000; // a bound for waits, never a timing check
// The base of the service's user ids. uid(n) adds n to it, so the account demo2 is uid(2), which
// is 6000000002 as the rows and lookups here use it.
constexpr qint64 kFirstUserId = 6000000000LL;
// Nobody on the service: no face, no record, no lookup that could change what is shown.
constexpr qint64 kUnknownSender = 6000009999LL;

qint64 uid(int n)
{
    return kFirstUserId + n;
}

// Builds a PersonInfo with only the id, nickname and presence set. The tests use it to open chat
// windows through ChatManager without asking the service.
PersonInfo person(qint64 id, const QString& nick, bool online)
{
    PersonInfo p;
    p.setUserId(id);
    p.setNickName(nick);
    p.setOnline(online);
    return p;
}

// Hidden reminders are left out, so only reminders about that user that are on screen count.
QList<OnlineWidget*> remindersFor(qint64 userId)
{
    QList<OnlineWidget*> found;
    for (OnlineWidget* reminder : topLevels<OnlineWidget>()) {
        if (reminder->person().userId() == userId && reminder->isVisible())
            found.append(reminder);
    }
    return found;
}

// Sums the messages over every sender in ChatManager's waiting map, so several messages from one
// sender each count. The senders demo3, demo2, demo3 give 3, which matches the length of
// chatRouting's waitingSenders.
int waitingCount()
{
    int count = 0;
    for (const QList<stChatMsgInfo>& list : ChatManager::instance()->waitingMessages())
        count += list.size();
    return count;
}

// Answers the next message box with the button of that text, after noting what it said.
void answerNextBox(const QString& button, QString* text)
{
    // The label's text is copied first, while the box is still shown, and only then is a button
    // clicked.
    whenMessageBoxShown([button, text](MyMessageBox* box) {
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("messageLabel")))
            *text = label->text();
        for (QPushButton* candidate : box->findChildren<QPushButton*>()) {
            if (candidate->text() == button) {
                candidate->click();
                return;
            }
        }
        // If no button has that text, done(0) still ends the box, so the test is not left inside
        // its modal loop.
        box->done(0);
    });
}

} // namespace

// Each row gets its window from makeWindow. cleanup() closes stray top-level windows, then the
// window, then tears the fixture down. m_quits, m_sounds and m_trayHost go back to their starting
// values in init().
class TestMainWidget : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void chatRouting_data();
    void chatRouting();
    void blinkShowsFaceThenNothingUntilRead();
    void trayMadeAfterTheFirstShowBlinksForWaitingMessages();
    void presence_data();
    void presence();
    void notices_data();
    void notices();
    void closeRule_data();
    void closeRule();
    void askToLeaveWithChatOpen_data();
    void askToLeaveWithChatOpen();
    void signInThroughTheForm();
    void forcedLogoutWhileHidden();
    void changeUser_data();
    void changeUser();
    void rebuiltPanelHearsChatSenders();
    void sessionEndLeavesNothingForTheNext_data();
    void sessionEndLeavesNothingForTheNext();
    void forcedLogoutUnderTheCardsBox();
    void leavingSignsOut();
    void backlogPulsesOnceThePanelExists();
    void startsCentredAndHigher();
    void messageServerFailure_data();
    void messageServerFailure();
    void companionToldAtConstruction();
    void pageButton_data();
    void pageButton();
    void keyboardFirst_data();
    void keyboardFirst();

private:
    // A window wired to the test's recorders, shown.
    MainWidget* makeWindow();
    // The web sign-in, then the window's part, then the three lists.
    bool signIn(const QString& name);
    // Chat messages pushed by the server in one read, until the window has had them.
    void push(const QList<stChatMsgInfo>& batch);
    // Fills the form and clicks "登录", as a user does.
    void signInWithForm(const QString& name, bool remember);

    // Must be declared before m_wallpaper. Members are built in declaration order, and m_wallpaper
    // takes this folder's path when it is built.
    QTemporaryDir m_tools;
    WallpaperStandIn m_wallpaper{m_tools.path()};
    // A bus with no keyring: a saved sign-in stays in the test's home, never in the
    // developer's keyring.
    std::unique_ptr<SecretService> m_noKeyring;
    // Started once in initTestCase and stopped in cleanupTestCase. Every row signs in against this
    // one service process.
    std::unique_ptr<ServiceProcess> m_service;
    // The fixture's own waits are bounded by kWaitMs. It provides the current window and the path
    // of the companion program whose records the tests read.
    MainWindowFixture m_fixture{kWaitMs};
    // The tray check reads this member each time it is called, not once. A test can therefore
    // change whether a tray exists after the window is built, as closeRule does.
    bool m_trayHost = true;
    // Counted by the quit and sound hooks that makeWindow installs.
    int m_quits = 0;
    int m_sounds = 0;
};

void TestMainWidget::initTestCase()
{
    // The photos the window fetches become the wallpaper: on a plain X server, through a
    // stand-in, so that the machine's desktop is never touched.
    QVERIFY(m_tools.isValid());
    QVERIFY(m_wallpaper.isValid());
    m_noKeyring = std::make_unique<SecretService>(SecretService::Keyring::Absent);
    QString error;
    QVERIFY2(m_noKeyring->start(&error), qPrintable(error));

    m_service = std::make_unique<ServiceProcess>();
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    // Registers the service host and the app key with TestSession before any row runs.
    TestSession::useService(m_service->host(), kAppKey);
}

void TestMainWidget::init()
{
    // Each row starts from the fixture set up against the one running service.
    m_fixture.setUp(m_service->host());
    m_trayHost = true;
    m_quits = 0;
    m_sounds = 0;
}

void TestMainWidget::cleanup()
{
    m_fixture.closeStrayWindows();
    m_fixture.closeWindow();
    m_fixture.tearDown();
}

void TestMainWidget::cleanupTestCase()
{
    QVERIFY(m_service->stop());
}

// The hooks capture this, so they read and change the members when they are called. Any quit or
// sound the window triggers shows up in m_quits and m_sounds, and a later change to m_trayHost is
// seen by the window.
MainWidget* TestMainWidget::makeWindow()
{
    MainWindowFixture::Wiring wiring;
    wiring.trayCheck = [this] { return m_trayHost; };
    wiring.quit = [this] { ++m_quits; };
    wiring.sound = [this] { ++m_sounds; };
    return m_fixture.makeWindow(wiring);
}

bool TestMainWidget::signIn(const QString& name)
{
    // Every test account signs in with the same kPassword.
    return m_fixture.signIn(name, kPassword, kAppKey);
}

void TestMainWidget::push(const QList<stChatMsgInfo>& batch)
{
    // A failing QVERIFY here returns only from this helper, and the calling test goes on. The
    // failure still marks the test as failed.
    QVERIFY(TestSession::push(m_fixture.window()->session(), batch));
}

void TestMainWidget::signInWithForm(const QString& name, bool remember)
{
    Login* form = m_fixture.window()->loginForm();
    // The form has to be the current page. Otherwise the fields below cannot be reached by a user.
    QCOMPARE(m_fixture.window()->currentPage(), form);
    // The fields are found by object name. If a name changes in the form, the lookup comes back
    // null and the QVERIFY below fails.
    auto* user = form->findChild<QComboBox*>(QStringLiteral("cmb_user"));
    auto* password = form->findChild<QLineEdit*>(QStringLiteral("edt_pwd"));
    auto* save = form->findChild<QCheckBox*>(QStringLiteral("chk_save"));
    QVERIFY(user && password && save);
    user->setFocus();
    QTest::keyClicks(user, name);
    QTest::keyClicks(password, kPassword);
    // The check box is clicked only when its state differs from the wanted one, because each click
    // toggles it.
    if (save->isChecked() != remember)
        QTest::mouseClick(save, Qt::LeftButton);
    // The spy is made before the click so that none of the list-loaded signals is missed. Three
    // are expected below, one for each list.
    QSignalSpy loaded(m_fixture.window()->lists(), &ListsWidget::getFinishedSig);
    // The click returns at once; the sign-in goes on by events.
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btn_login")), Qt::LeftButton);
    // Shows that the sign-in did not complete inside the click. It goes on through the event loop
    // and is polled below.
    QVERIFY(!m_fixture.window()->isLoggedIn());
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture.window()->isLoggedIn(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 3, kWaitMs);
}

// Each row gives: whether a chat with demo2 is open, the senders of one pushed batch in order, the
// sound setting, how many messages the open chat shows, the senders of the messages left waiting
// (one entry per message), and the number of sounds expected.
void TestMainWidget::chatRouting_data()
{
    QTest::addColumn<bool>("chatOpen"); // a chat window with demo2 is open
    QTest::addColumn<QList<qint64>>("senders");
    QTest::addColumn<bool>("soundNotify");
    QTest::addColumn<int>("shownInChat");
    QTest::addColumn<QList<qint64>>("waitingSenders");
    QTest::addColumn<int>("sounds");

    const qint64 demo2 = uid(2);
    const qint64 demo3 = uid(3);
    const qint64 demo4 = uid(4);
    QTest::newRow("open chat takes it")
        << true << QList<qint64>{demo2} << true << 1 << QList<qint64>{} << 1;
    QTest::newRow("open chat, sound off")
        << true << QList<qint64>{demo2} << false << 1 << QList<qint64>{} << 0;
    QTest::newRow("no chat: it waits")
        << false << QList<qint64>{demo2} << true << 0 << QList<qint64>{demo2} << 1;
    // Three messages from two senders in one read still make one sound.
    QTest::newRow("batch of three, one sound")
        << false << QList<qint64>{demo3, demo2, demo3} << true << 0
        << QList<qint64>{demo3, demo2, demo3} << 1;
    // demo2's two messages go to the open chat and demo4's single message waits. One sound for the
    // whole batch.
    QTest::newRow("mixed batch") << true << QList<qint64>{demo2, demo4, demo2} << true << 2
                                 << QList<qint64>{demo4} << 1;
    QTest::newRow("waits, sound off")
        << false << QList<qint64>{demo4} << false << 0 << QList<qint64>{demo4} << 0;
}

void TestMainWidget::chatRouting()
{
    QFETCH(bool, chatOpen);
    QFETCH(QList<qint64>, senders);
    QFETCH(bool, soundNotify);
    QFETCH(int, shownInChat);
    QFETCH(QList<qint64>, waitingSenders);
    QFETCH(int, sounds);

    MainWidget* window = makeWindow();
    QVERIFY(window);
    QVERIFY(signIn(QStringLiteral("demo")));
    Config::instance()->setSoundNotify(soundNotify);
    ChatManager* chats = ChatManager::instance();
    QPointer<ChatWidget> chat;
    // The chat is opened before the push, so demo2's messages are routed into it instead of being
    // kept waiting.
    if (chatOpen)
        chat = chats->openChat(person(uid(2), QStringLiteral("小周"), true));
    // The spy records what the window passes on to the lists through sendChatMsgInfo.
    QSignalSpy toLists(window, &MainWidget::sendChatMsgInfo);

    QList<stChatMsgInfo> batch;
    // Each body carries its index in the batch, so the order the chat shows can be compared.
    for (qint64 sender : senders)
        batch.append(chatMessage(sender, QStringLiteral("消息%1").arg(batch.size())));
    push(batch);

    // chat is a QPointer. It is null when no chat was opened or the window has been destroyed, and
    // then the transcript is not checked.
    if (chat) {
        // demo2's messages, in the order they came.
        QStringList bodies;
        // section(u'|', 1) keeps everything after the first bar of a transcript line, so the
        // trimmed result is the message body.
        for (const QString& line : Transcript::of(*chat))
            bodies.append(line.section(u'|', 1).trimmed());
        QStringList expected;
        for (const stChatMsgInfo& m : batch) {
            if (m.senderId == uid(2))
                expected.append(m.body);
        }
        QCOMPARE(bodies.size(), shownInChat);
        QCOMPARE(bodies, expected);
    }
    QList<qint64> passed;
    // The first argument of each emission is the stChatMsgInfo that was passed on. Only its sender
    // is kept.
    for (const QList<QVariant>& call : toLists)
        passed.append(call.at(0).value<stChatMsgInfo>().senderId);
    // Each sender that now waits went to the lists once, in the order of the senders' ids;
    // what an open chat showed did not.
    QList<qint64> distinct;
    // The expected order is the waiting senders without repeats, then sorted by id. For demo3,
    // demo2, demo3 that gives demo3, demo2, which sorts to demo2 (6000000002) then demo3
    // (6000000003).
    for (qint64 sender : waitingSenders) {
        if (!distinct.contains(sender))
            distinct.append(sender);
    }
    std::sort(distinct.begin(), distinct.end());
    QCOMPARE(passed, distinct);
    // Compares messages, not senders, so a sender with two waiting messages adds two.
    QCOMPARE(waitingCount(), waitingSenders.size());
    for (qint64 sender : waitingSenders) {
        QVERIFY(chats->waitingMessages().contains(sender));
        QVERIFY(window->lists()->recents()->isPulsing(sender));
    }
    if (chatOpen)
        QVERIFY(!chats->waitingMessages().contains(uid(2)));
    // The tray blinks exactly when at least one message waits.
    QCOMPARE(window->tray()->isBlinking(), !waitingSenders.isEmpty());
    QCOMPARE(m_sounds, sounds);
}

void TestMainWidget::trayMadeAfterTheFirstShowBlinksForWaitingMessages()
{
    // The tray comes once the window is up; a message that waits before it blinks it.
    MainWidget* window = m_fixture.newWindow();
    window->setSoundPlayer([this] { ++m_sounds; });
    QVERIFY(!window->findChild<TrayController*>());
    // The message waits before the first show. The blink must therefore come from a tray that is
    // made after a backlog already exists.
    window->session()->addWaiting(chatMessage(kUnknownSender, QStringLiteral("在吗")));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The controller is made some time after the first show, so its appearance is polled.
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<TrayController*>(), kWaitMs);
    QVERIFY(window->tray()->isBlinking());
    QVERIFY(window->tray()->trayIcon()->isVisible());
}

void TestMainWidget::blinkShowsFaceThenNothingUntilRead()
{
    MainWidget* window = makeWindow();
    QVERIFY(window);
    QSystemTrayIcon* icon = window->tray()->trayIcon();
    // Reference images. The icon is compared pixel by pixel, since QIcon objects cannot be
    // compared directly.
    const QImage normal = imageOf(TrayController::normalIcon());
    const QImage face = imageOf(QStringLiteral(":/images/default-face.png"));
    QCOMPARE(imageOf(icon->icon()), normal);
    QVERIFY(!window->tray()->isBlinking());

    QVERIFY(signIn(QStringLiteral("demo")));
    // The sender is one the service does not know, so the face the tray blinks is the default one.
    push({chatMessage(kUnknownSender, QStringLiteral("在吗"))});
    QVERIFY(window->tray()->isBlinking());
    // Nothing, the sender's face (none stored: the default one), nothing again.
    QTRY_VERIFY_WITH_TIMEOUT(icon->icon().isNull(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(imageOf(icon->icon()), face, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(icon->icon().isNull(), kWaitMs);

    // A double click on the tray opens the waiting chat; read, the icon is itself again.
    window->tray()->iconIsActivedSlot(QSystemTrayIcon::DoubleClick);
    // The chat window appears after the activation is handled, so it is polled.
    QTRY_VERIFY_WITH_TIMEOUT(ChatManager::instance()->chatWidget(kUnknownSender), kWaitMs);
    QVERIFY(ChatManager::instance()->waitingMessages().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!window->tray()->isBlinking(), kWaitMs);
    QCOMPARE(imageOf(icon->icon()), normal);
    // The chat shows exactly the one message that was waiting.
    QCOMPARE(Transcript::of(*ChatManager::instance()->chatWidget(kUnknownSender)).size(), 1);
}

void TestMainWidget::presence_data()
{
    QTest::addColumn<bool>("onlineRemind");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("reminder");

    // Only coming on-line with reminders on raises a reminder. Going off-line never does in these
    // rows.
    QTest::newRow("online, reminders on") << true << 1 << true;
    QTest::newRow("online, reminders off") << false << 1 << false;
    QTest::newRow("offline, reminders on") << true << 0 << false;
    QTest::newRow("offline, reminders off") << false << 0 << false;
}

void TestMainWidget::presence()
{
    QFETCH(bool, onlineRemind);
    QFETCH(int, status);
    QFETCH(bool, reminder);

    MainWidget* window = makeWindow();
    QVERIFY(window);
    QVERIFY(signIn(QStringLiteral("demo")));
    const qint64 demo2 = uid(2);
    FriendsWidget* friends = window->lists()->friends();
    // demo2 must already be a friend row. Its presence is read from that row below.
    QVERIFY(friends->rowOf(demo2));
    // The chat is opened with demo2 marked off-line. Its presence is then changed only by what the
    // pushes say.
    QPointer<ChatWidget> chat =
        ChatManager::instance()->openChat(person(demo2, QStringLiteral("小周"), false));

    // From the other state, quietly.
    Config::instance()->setOnlineRemind(false);
    // The first push sends the opposite state: 0 when the row's status is 1, 1 when it is 0. The
    // second push is then a real change that can raise a reminder.
    window->socket()->processData(ServerPush::status(demo2, 1, status == 1 ? 0 : 1));
    // Presence comes on once the read is done, as one batch.
    QTRY_VERIFY_WITH_TIMEOUT(chat->person().isOnline() != (status == 1), kWaitMs);
    // Look-ups and posted events are drained. A reminder caused by the quiet change would be on
    // screen by now.
    WebTask::waitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(remindersFor(demo2).size(), 0);

    Config::instance()->setOnlineRemind(onlineRemind);
    window->socket()->processData(ServerPush::status(demo2, 1, status));
    // The online map and the session are checked right after processData, with no event loop turn
    // between. The list row is polled below instead.
    QCOMPARE(window->onlineMap().value(demo2, -1), status);
    QCOMPARE(window->session()->isOnline(demo2), status == 1);
    QTRY_COMPARE_WITH_TIMEOUT(friends->personOf(friends->rowOf(demo2))->isOnline(), status == 1,
                              kWaitMs);
    // A contact who comes on-line is moved to the first row of the friends list.
    if (status == 1)
        QCOMPARE(ids(friends).value(0), demo2);
    QVERIFY(chat);
    QCOMPARE(chat->person().isOnline(), status == 1);

    if (reminder) {
        // The reminder may only appear after the look-up that names the person, so its count is
        // polled.
        QTRY_COMPARE_WITH_TIMEOUT(remindersFor(demo2).size(), 1, kWaitMs);
        // Named as the service knows the person.
        QCOMPARE(remindersFor(demo2).constFirst()->person().nickName(), QStringLiteral("小周"));
    } else {
        // Pending look-ups and events are drained first, so a reminder that was about to appear
        // would have shown up before the count is taken.
        WebTask::waitForIdle();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(remindersFor(demo2).size(), 0);
    }
}

void TestMainWidget::notices_data()
{
    // A popup appears only when the window is shown, whatever the reminder setting. A minimized or
    // hidden window gets a tip window instead, and only with reminders on.
    QTest::addColumn<QString>("window"); // shown, minimized, or hidden (closed to the tray)
    QTest::addColumn<bool>("onlineRemind");
    QTest::addColumn<bool>("popup");
    QTest::addColumn<bool>("tip");

    const QString shown = QStringLiteral("shown");
    const QString minimized = QStringLiteral("minimized");
    const QString hidden = QStringLiteral("hidden");
    QTest::newRow("shown, reminders on") << shown << true << true << false;
    QTest::newRow("shown, reminders off") << shown << false << true << false;
    QTest::newRow("minimized, reminders on") << minimized << true << false << true;
    QTest::newRow("minimized, reminders off") << minimized << false << false << false;
    QTest::newRow("closed to the tray, reminders on") << hidden << true << false << true;
    QTest::newRow("closed to the tray, reminders off") << hidden << false << false << false;
}

void TestMainWidget::notices()
{
    QFETCH(QString, window);
    QFETCH(bool, onlineRemind);
    QFETCH(bool, popup);
    QFETCH(bool, tip);

    MainWidget* main = makeWindow();
    QVERIFY(main);
    Config::instance()->setOnlineRemind(onlineRemind);
    if (window == QLatin1String("minimized")) {
        main->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(main->isMinimized(), kWaitMs);
    } else if (window == QLatin1String("hidden")) {
        Config::instance()->setCloseHide(true);
        // With close-hides on, the title's close button hides the window instead of leaving.
        main->findChild<QToolButton*>(QStringLiteral("btn_close"))->click();
        QVERIFY(!main->isVisible());
    }
    MainWidget* const shownWindow = main;
    NotifyWidget* notify = shownWindow->notifyWidget();
    const auto* popupRows = notify->findChild<NoticeDetail*>();
    QVERIFY(popupRows);
    // The geometry before the notice. When no popup shows, the check below uses it to prove the
    // popup was not moved.
    const QRect popupBefore = notify->geometry();

    // Two entries, (1, 3) and (3, 2). Two keys give the two rows expected in the popup or in the
    // tip.
    shownWindow->newNoticeSlot({{1, 3}, {3, 2}});

    QCOMPARE(notify->isVisible(), popup);
    if (popup) {
        QVERIFY(QTest::qWaitForWindowExposed(notify));
        QCOMPARE(popupRows->rowCount(), 2);
        // Its top-right corner on the small clock's bottom-right corner.
        const Clock* clock = shownWindow->clock();
        // The clock's bottom-right corner in global coordinates: the point (width, height) in the
        // clock's own coordinates.
        const QPoint corner = clock->mapToGlobal(QPoint(clock->width(), clock->height()));
        const QRect shown = notify->geometry();
        // The top-right corner is computed as x() + width(), not right(), because QRect::right()
        // is one pixel less.
        QCOMPARE(QPoint(shown.x() + shown.width(), shown.y()), corner);
    } else {
        QCOMPARE(popupRows->rowCount(), 0);
        QCOMPARE(notify->geometry(), popupBefore);
    }
    // Only tip windows that are visible count.
    const QList<InfoWidget*> tips = shownTopLevels<InfoWidget>();
    QCOMPARE(tips.size(), tip ? 1 : 0);
    if (tip)
        QCOMPARE(tips.constFirst()->findChild<NoticeDetail*>()->rowCount(), 2);
}

void TestMainWidget::closeRule_data()
{
    QTest::addColumn<bool>("byTrayExit"); // "退出" in the tray menu, else the title's close
    QTest::addColumn<bool>("closeHide");
    QTest::addColumn<bool>("trayHost");
    QTest::addColumn<bool>("leaves");

    // The window leaves unless close-hides is on and a tray exists. The tray's exit leaves even
    // with close-hides on.
    QTest::newRow("close hides, tray") << false << true << true << false;
    QTest::newRow("close hides, no tray") << false << true << false << true;
    QTest::newRow("close leaves, tray") << false << false << true << true;
    QTest::newRow("close leaves, no tray") << false << false << false << true;
    QTest::newRow("tray exit, close hides") << true << true << true << true;
}

void TestMainWidget::closeRule()
{
    QFETCH(bool, byTrayExit);
    QFETCH(bool, closeHide);
    QFETCH(bool, trayHost);
    QFETCH(bool, leaves);

    MainWidget* window = makeWindow();
    QVERIFY(window);
    Config::instance()->setCloseHide(closeHide);
    // Set after the window is built. The tray check reads it when the close is handled.
    m_trayHost = trayHost;
    QSignalSpy closing(window, &MainWidget::closeSig);

    // The exit action is taken as the last entry of the tray menu.
    if (byTrayExit)
        window->tray()->entries().last()->trigger();
    else
        window->findChild<QToolButton*>(QStringLiteral("btn_close"))->click();

    // The window is hidden in every row. The rows differ in whether the program leaves and emits
    // closeSig.
    QVERIFY(!window->isVisible());
    QCOMPARE(window->program()->isLeaving(), leaves);
    QCOMPARE(closing.count(), leaves ? 1 : 0);
    if (!leaves) {
        QVERIFY(window->tray()->trayIcon()->isVisible());
        QCOMPARE(m_quits, 0);
        return;
    }
    if (byTrayExit)
        QVERIFY(!window->tray()->trayIcon()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(m_quits, 1, kWaitMs);
    // The stop record may be written after the click returns, so its existence is polled first.
    // Then its content is compared: the word stop and the app key, each on its own line.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(CompanionStandIn::recordPath(
                                 m_fixture.companionProgram(), QStringLiteral("stop"))),
                             kWaitMs);
    QCOMPARE(CompanionStandIn::record(m_fixture.companionProgram(), QStringLiteral("stop")),
             QStringLiteral("stop\n%1\n").arg(kAppKey).toUtf8());
}

void TestMainWidget::askToLeaveWithChatOpen_data()
{
    QTest::addColumn<bool>("byTrayExit");
    QTest::addColumn<bool>("yes");

    QTest::newRow("close, no") << false << false;
    QTest::newRow("close, yes") << false << true;
    QTest::newRow("tray exit, no") << true << false;
    QTest::newRow("tray exit, yes") << true << true;
}

void TestMainWidget::askToLeaveWithChatOpen()
{
    QFETCH(bool, byTrayExit);
    QFETCH(bool, yes);

    MainWidget* window = makeWindow();
    QVERIFY(window);
    // The title's close would only hide with close-hides on; "退出" leaves with it on.
    Config::instance()->setCloseHide(byTrayExit);
    QPointer<ChatWidget> chat =
        ChatManager::instance()->openChat(person(uid(2), QStringLiteral("小周"), true));
    QVERIFY(QTest::qWaitForWindowExposed(chat));

    QString asked;
    // The hook must be in place before the click, because asked is compared as soon as the click
    // returns.
    answerNextBox(yes ? QStringLiteral("确定") : QStringLiteral("取消"), &asked);
    if (byTrayExit)
        window->tray()->entries().last()->trigger();
    else
        window->findChild<QToolButton*>(QStringLiteral("btn_close"))->click();
    QCOMPARE(asked, QStringLiteral("有聊天窗口未关闭，确定退出？"));

    // On no, everything stays as it was: the window, the chat, the tray icon. No quit happens and
    // no stop record is written.
    if (!yes) {
        QVERIFY(window->isVisible());
        QVERIFY(chat && chat->isVisible());
        QCOMPARE(ChatManager::instance()->chatWidget(uid(2)), chat.data());
        QVERIFY(!window->program()->isLeaving());
        QVERIFY(window->tray()->trayIcon()->isVisible());
        QCOMPARE(m_quits, 0);
        QVERIFY(!QFile::exists(
            CompanionStandIn::recordPath(m_fixture.companionProgram(), QStringLiteral("stop"))));
        return;
    }
    // On yes, the chat is hidden or already gone. The QPointer is then polled until the widget is
    // deleted.
    QVERIFY(!chat || !chat->isVisible());
    QVERIFY(ChatManager::instance()->chatWidgets().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(chat.isNull(), kWaitMs);
    QVERIFY(!window->isVisible());
    QVERIFY(window->program()->isLeaving());
    QTRY_COMPARE_WITH_TIMEOUT(m_quits, 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        CompanionStandIn::record(m_fixture.companionProgram(), QStringLiteral("stop")),
        QStringLiteral("stop\n%1\n").arg(kAppKey).toUtf8(), kWaitMs);
}

void TestMainWidget::signInThroughTheForm()
{
    MainWidget* window = makeWindow();
    QVERIFY(window);
    QCOMPARE(window->currentPage(), window->loginForm());
    QSignalSpy result(window, &MainWidget::loginSig);
    signInWithForm(QStringLiteral("demo"), false);
    // signInWithForm reports failures only through the test's state, so the rest of the test is
    // skipped here.
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(result.count(), 1);
    // loginSig's first argument is the sign-in result, true for success.
    QCOMPARE(result.at(0).at(0).toBool(), true);
    QCOMPARE(window->currentPage(), window->lists());
    QVERIFY(window->lists()->isVisible());
    // The signed-in window's socket is the one published for the rest of the program.
    QCOMPARE(MsgSocket::published(), window->socket());
    QVERIFY(window->socket()->isAuthed());
    QVERIFY(window->lists()->friends()->rowOf(uid(2)));
    QVERIFY(window->lists()->recents()->rowOf(uid(2)));
}

void TestMainWidget::forcedLogoutWhileHidden()
{
    MainWidget* window = makeWindow();
    QVERIFY(window);
    QVERIFY(signIn(QStringLiteral("demo")));
    window->hide();

    QString text;
    bool shownAtBox = true;
    // Notes whether the window was visible when the box appeared. done(0) then ends the box so the
    // log-out can go on.
    whenMessageBoxShown([&](MyMessageBox* box) {
        text = box->findChild<QLabel*>(QStringLiteral("messageLabel"))->text();
        shownAtBox = window->isVisible();
        box->done(0);
    });
    // A second sign-in as demo from elsewhere makes the service throw out the window's session.
    const std::unique_ptr<OtherDesktop> again =
        OtherDesktop::signIn(QStringLiteral("demo"), kPassword, kAppKey);
    QVERIFY(again);

    QTRY_COMPARE_WITH_TIMEOUT(text, QStringLiteral("你的账号在其它地方登陆，被迫下线!"), kWaitMs);
    // The box appears while the window is still hidden, and the window is shown again only after
    // it.
    QVERIFY(!shownAtBox);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), kWaitMs);
    QVERIFY(!window->isLoggedIn());
    QCOMPARE(window->currentPage(), window->loginForm());
    QVERIFY(window->onlineMap().isEmpty());
    // The newer sign-in keeps its session. Only the window lost its own.
    QVERIFY(again->socket.isAuthed());
}

void TestMainWidget::changeUser_data()
{
    QTest::addColumn<bool>("yes");

    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestMainWidget::changeUser()
{
    QFETCH(bool, yes);

    // Someone online, so that the online map has something to lose.
    const std::unique_ptr<OtherDesktop> demo2 =
        OtherDesktop::signIn(QStringLiteral("demo2"), kPassword, kAppKey);
    QVERIFY(demo2);
    MainWidget* window = makeWindow();
    QVERIFY(window);
    QVERIFY(signIn(QStringLiteral("demo")));
    // -1 is the default for an absent id. A value of 1 means demo2's on-line state reached the
    // map.
    QCOMPARE(window->onlineMap().value(uid(2), -1), 1);
    // A QPointer, so the test can tell whether the panel was kept or deleted.
    QPointer<ListsWidget> panel = window->lists();

    QString asked;
    answerNextBox(yes ? QStringLiteral("确定") : QStringLiteral("取消"), &asked);
    // The entry is taken by position, so its text is checked before it is triggered.
    QAction* changeUser = window->tray()->entries().at(4);
    QCOMPARE(changeUser->text(), QStringLiteral("切换用户"));
    changeUser->trigger();
    QCOMPARE(asked, QStringLiteral("是否切换用户？"));

    if (!yes) {
        QVERIFY(window->isLoggedIn());
        QCOMPARE(window->lists(), panel.data());
        QCOMPARE(window->currentPage(), window->lists());
        QVERIFY(window->lists()->friends()->rowOf(uid(2)));
        QCOMPARE(window->onlineMap().value(uid(2), -1), 1);
        QVERIFY(window->socket()->isAuthed());
        return;
    }
    QVERIFY(!window->isLoggedIn());
    QCOMPARE(window->currentPage(), window->loginForm());
    QVERIFY(window->onlineMap().isEmpty());
    // The old panel is deleted later, so its deletion is polled. window->lists() then returns a
    // fresh, empty panel.
    QTRY_VERIFY_WITH_TIMEOUT(panel.isNull(), kWaitMs);
    QCOMPARE(window->lists()->recents()->count(), 0);
    QCOMPARE(window->lists()->friends()->count(), 0);
    QCOMPARE(window->lists()->concerns()->count(), 0);
    QVERIFY(!window->socket()->isAuthed());
}

void TestMainWidget::rebuiltPanelHearsChatSenders()
{
    // Signed in first: the window's own sign-ins come after and keep the session records.
    const std::unique_ptr<OtherDesktop> demo3 =
        OtherDesktop::signIn(QStringLiteral("demo3"), kPassword, kAppKey);
    QVERIFY(demo3);
    MainWidget* window = makeWindow();
    QVERIFY(window);
    QVERIFY(signIn(QStringLiteral("demo")));
    QPointer<ListsWidget> first = window->lists();
    QString asked;
    answerNextBox(QStringLiteral("确定"), &asked);
    // Called directly rather than through the tray. The hook set just before answers yes.
    window->menuChangeUserSlot();
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kWaitMs);

    // The second sign-in builds the new panel whose handling of chat senders is checked below.
    QVERIFY(signIn(QStringLiteral("demo2")));
    RecentsWidget* recents = window->lists()->recents();
    // demo3 has no recents row before writing.
    QVERIFY(!recents->rowOf(uid(3)));
    QVERIFY(demo3->socket.sendTalk(uid(2), QStringLiteral("你好")));
    QTRY_VERIFY_WITH_TIMEOUT(recents->rowOf(uid(3)), kWaitMs);
    // A new sender's row goes to the top of recents, pulses, and its message waits.
    QCOMPARE(ids(recents).value(0), uid(3));
    QVERIFY(recents->isPulsing(uid(3)));
    QCOMPARE(ChatManager::instance()->waitingMessages().value(uid(3)).size(), 1);
}

void TestMainWidget::sessionEndLeavesNothingForTheNext_data()
{
    QTest::addColumn<bool>("forced");

    QTest::newRow("thrown out") << true;
    QTest::newRow("切换用户") << false;
}

void TestMainWidget::sessionEndLeavesNothingForTheNext()
{
    QFETCH(bool, forced);

    // A is demo, with a chat window open with demo2 and a message waiting from demo4 (C);
    // B is demo3.
    const std::unique_ptr<OtherDesktop> demo2 =
        OtherDesktop::signIn(QStringLiteral("demo2"), kPassword, kAppKey);
    const std::unique_ptr<OtherDesktop> demo4 =
        OtherDesktop::signIn(QStringLiteral("demo4"), kPassword, kAppKey);
    QVERIFY(demo2 && demo4);
    MainWidget* window = makeWindow();
    QVERIFY(window);
    QVERIFY(signIn(QStringLiteral("demo")));
    // demo's id is read from UserInfo after sign-in. demo4 writes to this id.
    const qint64 demo = UserInfo::instance()->userid();
    QPointer<ChatWidget> chat =
        ChatManager::instance()->openChat(person(demo2->id, QStringLiteral("小周"), true));
    QVERIFY(QTest::qWaitForWindowExposed(chat));
    QSignalSpy arrived(window->session(), &ClientSession::messageArrived);
    QVERIFY(demo4->socket.sendTalk(demo, QStringLiteral("给 demo 的")));
    // The arrival is counted on the session's signal, so the blink check that follows comes after
    // the message was handled.
    QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, kWaitMs);
    QVERIFY(window->tray()->isBlinking());
    // Raises the notice popup, so the test can check that the session's end takes it down.
    window->newNoticeSlot({{1, 2}});
    QVERIFY(window->notifyWidget()->isVisible());
    // Watches what demo2 receives from now on. Any message that reaches it is one B did not write.
    QSignalSpy toDemo2(&demo2->socket, &MsgSocket::receiveChatMsgInfoSig);

    std::unique_ptr<OtherDesktop> elsewhere;
    QString told;
    if (forced) {
        answerNextBox(QStringLiteral("确定"), &told);
        elsewhere = OtherDesktop::signIn(QStringLiteral("demo"), kPassword, kAppKey);
        QVERIFY(elsewhere);
        // The forced log-out comes from the service, so its box text is polled.
        QTRY_COMPARE_WITH_TIMEOUT(told, QStringLiteral("你的账号在其它地方登陆，被迫下线!"),
                                  kWaitMs);
    } else {
        answerNextBox(QStringLiteral("确定"), &told);
        window->tray()->entries().at(4)->trigger();
        // Here the box comes inside the trigger, so the text is already set when the trigger
        // returns.
        QCOMPARE(told, QStringLiteral("是否切换用户？"));
    }
    QVERIFY(!window->isLoggedIn());
    QCOMPARE(window->currentPage(), window->loginForm());

    // Nothing of A's on screen or waiting, before B even signs in.
    QVERIFY(!chat || !chat->isVisible());
    QVERIFY(ChatManager::instance()->chatWidgets().isEmpty());
    QVERIFY(window->session()->waitingMessages().isEmpty());
    QVERIFY(!window->tray()->isBlinking());
    QCOMPARE(imageOf(window->tray()->trayIcon()->icon()), imageOf(TrayController::normalIcon()));
    QVERIFY(window->sessionPopups().isEmpty());
    QVERIFY(!window->notifyWidget()->isVisible());
    QCOMPARE(window->notifyWidget()->findChild<NoticeDetail*>()->rowCount(), 0);
    // Between sessions no socket is published.
    QCOMPARE(MsgSocket::published(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(chat.isNull(), kWaitMs);

    QVERIFY(signIn(QStringLiteral("demo3")));
    QVERIFY(ChatManager::instance()->waitingMessages().isEmpty());
    QVERIFY(!window->tray()->isBlinking());
    QVERIFY(!window->lists()->recents()->isPulsing(demo4->id));
    // Opening C's conversation shows nothing of what C wrote to A.
    ChatWidget* withC =
        ChatManager::instance()->openChat(person(demo4->id, QStringLiteral("demo4"), true));
    QVERIFY(Transcript::of(*withC).isEmpty());
    // Nothing went out as B that B did not write.
    QTest::qWait(200);
    QCOMPARE(toDemo2.count(), 0);
}

void TestMainWidget::forcedLogoutUnderTheCardsBox()
{
    // The card's "关注人数超出！" box is open when the account is thrown out: the panel, the
    // card and the box go, and the program goes on (it aborted when the box ran exec()).
    MainWidget* window = makeWindow();
    QVERIFY(window);
    QVERIFY(signIn(QStringLiteral("demo")));
    UserCard* card = window->lists()->userCard();
    QPointer<UserCard> cardAlive(card);
    // info is parented to the test object, so it would outlive the card. It is deleted at the end,
    // once the card is gone.
    auto* info = new UserCardInfo(this);
    info->setUserId(uid(5));
    info->setNickName(QStringLiteral("老李"));
    card->setUserCardInfo(info);
    card->showCard(true);
    RefusedPort refused;
    // With the web host on a port that refuses, the concern click ends with the card's message box
    // shown.
    RestRequest::setHost(QStringLiteral("127.0.0.1:%1").arg(refused.port()));
    card->on_btn_concern_clicked();
    QTRY_VERIFY_WITH_TIMEOUT(card->messageBox() && card->messageBox()->isVisible(), kWaitMs);
    QPointer<MyMessageBox> box = card->messageBox();
    // The host is restored before the forced log-out, so later requests reach the service again.
    RestRequest::setHost(m_service->host());

    // The card's box is the active modal one; the answer goes to the box that tells of the
    // log-out, whenever it comes.
    const QString forcedText = QStringLiteral("你的账号在其它地方登陆，被迫下线!");
    QString told;
    // A timer is used rather than whenMessageBoxShown because the card's box is already the active
    // modal one. Every 10 ms the timer looks for a shown MyMessageBox, other than the card's,
    // whose label has the forced text, and ends it.
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [&] {
        for (QWidget* shown : QApplication::topLevelWidgets()) {
            auto* other = qobject_cast<MyMessageBox*>(shown);
            auto* label =
                other ? other->findChild<QLabel*>(QStringLiteral("messageLabel")) : nullptr;
            if (other && other != box && other->isVisible() && label &&
                label->text() == forcedText) {
                told = label->text();
                other->done(0);
            }
        }
    });
    answer.start();
    const std::unique_ptr<OtherDesktop> again =
        OtherDesktop::signIn(QStringLiteral("demo"), kPassword, kAppKey);
    QVERIFY(again);
    QTRY_COMPARE_WITH_TIMEOUT(told, forcedText, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(cardAlive.isNull(), kWaitMs);
    QVERIFY(!window->isLoggedIn());
    QCOMPARE(window->currentPage(), window->loginForm());
    // The card is gone by now, as the poll above showed.
    delete info;
}

void TestMainWidget::leavingSignsOut()
{
    const std::unique_ptr<OtherDesktop> demo2 =
        OtherDesktop::signIn(QStringLiteral("demo2"), kPassword, kAppKey);
    QVERIFY(demo2);
    MainWidget* window = makeWindow();
    QVERIFY(window);
    QVERIFY(signIn(QStringLiteral("demo")));
    const qint64 demo = UserInfo::instance()->userid();
    // Watches the status changes that demo2's socket hears. One about demo shows that the service
    // took the log-out.
    QSignalSpy seen(&demo2->socket, &MsgSocket::changeStatusSig);

    // The tray's exit entry, which leaves.
    window->tray()->entries().last()->trigger();
    QVERIFY(window->program()->isLeaving());
    QVERIFY(!window->isLoggedIn());
    QCOMPARE(MsgSocket::published(), nullptr);
    // The server took the "logout": the friend sees demo go at once.
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), kWaitMs);
    // In changeStatusSig, argument 0 is the user id and argument 2 the status. Anything but 1
    // means off-line.
    QCOMPARE(seen.last().at(0).toLongLong(), demo);
    QVERIFY(seen.last().at(2).toInt() != 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_quits, 1, kWaitMs);
}

void TestMainWidget::backlogPulsesOnceThePanelExists()
{
    // Written while demo was away: the service pushes it right behind the online list,
    // before the window has made its contact panel.
    QVERIFY(TestSession::signIn(QStringLiteral("demo"), kPassword, kAppKey));
    const qint64 demo = UserInfo::instance()->userid();
    {
        const std::unique_ptr<OtherDesktop> demo4 =
            OtherDesktop::signIn(QStringLiteral("demo4"), kPassword, kAppKey);
        QVERIFY(demo4);
        QSignalSpy result(&demo4->socket, &MsgSocket::talkResultSig);
        QVERIFY(demo4->socket.sendTalk(demo, QStringLiteral("你不在的时候")));
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, kWaitMs);
        // Result 1 means the service kept the message for demo. The socket is closed when the
        // block ends.
        QCOMPARE(result.at(0).at(0).toInt(), 1); // kept for demo
    }
    // Clears what the earlier sign-in left in the singletons, so the window's own sign-in starts
    // afresh.
    TestSession::resetSingletons();
    MainWidget* window = makeWindow();
    QVERIFY(window);
    QVERIFY(signIn(QStringLiteral("demo")));
    // The backlog arrives after the sign-in, so the waiting message is polled for, and its recents
    // row after it.
    QTRY_VERIFY_WITH_TIMEOUT(window->session()->waitingMessages().contains(uid(4)), kWaitMs);
    RecentsWidget* recents = window->lists()->recents();
    QTRY_VERIFY_WITH_TIMEOUT(recents->rowOf(uid(4)), kWaitMs);
    QVERIFY(recents->isPulsing(uid(4)));
    QVERIFY(window->tray()->isBlinking());
}

void TestMainWidget::startsCentredAndHigher()
{
    // Where the window is put when it is built, for the size it has then: centred across,
    // and 100 px above the centre (it was 200).
    m_fixture.newWindow();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint at = m_fixture.window()->pos();
    const QSize size = m_fixture.window()->size();
    // Integer division: on a 1920-pixel-wide screen with a 300-pixel window, x = (1920 - 300) / 2
    // = 810.
    QCOMPARE(at.x(), screen.x() + (screen.width() - size.width()) / 2);
    // On a 1080-pixel-high screen with a 500-pixel window, y = (1080 - 500) / 2 - 100 = 190.
    QCOMPARE(at.y(), screen.y() + (screen.height() - size.height()) / 2 - 100);
}

void TestMainWidget::messageServerFailure_data()
{
    QTest::addColumn<bool>("refusePort");

    QTest::newRow("message port refused") << true;
    QTest::newRow("message token refused") << false;
}

void TestMainWidget::messageServerFailure()
{
    QFETCH(bool, refusePort);

    MainWidget* window = makeWindow();
    QVERIFY(window);
    // Only the web sign-in is done here. The window's own connection to the message server is
    // started below by hand.
    QVERIFY(TestSession::signIn(QStringLiteral("demo"), kPassword, kAppKey));
    RefusedPort refused;
    // One row points the message port at a port that refuses connections. The other keeps the port
    // and replaces the token.
    if (refusePort)
        UserInfo::instance()->setServerPort(refused.port());
    else
        UserInfo::instance()->setServerToken(QStringLiteral("0123456789abcdef"));
    QSignalSpy result(window, &MainWidget::loginSig);

    QString text;
    answerNextBox(QStringLiteral("确定"), &text);
    window->session()->connectMessageServer();

    QTRY_COMPARE_WITH_TIMEOUT(text, QStringLiteral("登陆通知服务器失败！"), kWaitMs);
    // loginSig fires exactly once, with false.
    QCOMPARE(result.count(), 1);
    QCOMPARE(result.at(0).at(0).toBool(), false);
    QVERIFY(!window->isLoggedIn());
    QCOMPARE(window->currentPage(), window->loginForm());
    QCOMPARE(MsgSocket::published(), nullptr);
}

void TestMainWidget::companionToldAtConstruction()
{
    const QString record =
        CompanionStandIn::recordPath(m_fixture.companionProgram(), QStringLiteral("start"));
    // No start record exists before the window is built, so the one found below comes from the
    // window's construction.
    QVERIFY(!QFile::exists(record));
    m_fixture.newWindow();
    // Told while the window was built, before anything was shown.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), kWaitMs);
    // The start record holds the word start and the app key, each on its own line.
    QCOMPARE(CompanionStandIn::record(m_fixture.companionProgram(), QStringLiteral("start")),
             QStringLiteral("start\n%1\n").arg(kAppKey).toUtf8());
    // Building the window writes no stop record.
    QVERIFY(!QFile::exists(
        CompanionStandIn::recordPath(m_fixture.companionProgram(), QStringLiteral("stop"))));
}

void TestMainWidget::pageButton_data()
{
    QTest::addColumn<bool>("signedIn");

    QTest::newRow("signed out") << false;
    QTest::newRow("signed in") << true;
}

void TestMainWidget::pageButton()
{
    QFETCH(bool, signedIn);

    MainWidget* window = makeWindow();
    QVERIFY(window);
    if (signedIn)
        QVERIFY(signIn(QStringLiteral("demo")));
    // The page depends on the row: the lists when signed in, the login form otherwise.
    QWidget* page = signedIn ? static_cast<QWidget*>(window->lists()) : window->loginForm();
    auto* button = window->findChild<QPushButton*>(QStringLiteral("btn_updown"));
    // The button starts checked, and checked means the page is shown.
    QVERIFY(button && button->isChecked());
    QCOMPARE(window->currentPage(), page);
    const QSize full = window->size();
    const Clock* clock = window->clock();
    const QWidget* content = clock->parentWidget();
    // The content's top-left corner in window coordinates, compared again once the page is back.
    const QPoint contentAt = content->mapTo(window, QPoint(0, 0));

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isChecked());
    QVERIFY(!window->isPageShown());
    QCOMPARE(window->currentPage(), nullptr);
    QVERIFY(!page->isVisible());
    // Only the small clock and the button are left.
    QTRY_COMPARE_WITH_TIMEOUT(content->height(), clock->height() + button->height(), kWaitMs);
    // The window shrinks by exactly the page's height.
    QCOMPARE(window->height(), full.height() - page->height());

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(button->isChecked());
    QVERIFY(window->isPageShown());
    QCOMPARE(window->currentPage(), page);
    QVERIFY(page->isVisible());
    // The size comes back through layout, so it is polled too.
    QTRY_COMPARE_WITH_TIMEOUT(window->size(), full, kWaitMs);
    // Back where it was, under the head and title of the frame.
    QCOMPARE(content->mapTo(window, QPoint(0, 0)), contentAt);
}

void TestMainWidget::keyboardFirst_data()
{
    QTest::addColumn<bool>("remembered");

    QTest::newRow("nobody remembered") << false;
    QTest::newRow("name remembered") << true;
}

void TestMainWidget::keyboardFirst()
{
    QFETCH(bool, remembered);

    if (remembered) {
        // A sign-in through the form on an earlier run keeps the name.
        QVERIFY(makeWindow());
        // Signing in through the form leaves the name to be offered by the next window.
        signInWithForm(QStringLiteral("demo"), false);
        if (QTest::currentTestFailed())
            return;
        // Requests and web tasks end before the window is deleted. The socket is then unpublished
        // and the singletons reset, so the next window starts as on a new run.
        QVERIFY(SingleRequest::waitForIdle(kWaitMs));
        WebTask::waitForIdle();
        m_fixture.deleteWindow();
        MsgSocket::publish(nullptr);
        TestSession::resetSingletons();
    }
    MainWidget* window = makeWindow();
    QVERIFY(window);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    Login* form = window->loginForm();
    auto* user = form->findChild<QComboBox*>(QStringLiteral("cmb_user"));
    auto* password = form->findChild<QLineEdit*>(QStringLiteral("edt_pwd"));
    QCOMPARE(user->currentText(), remembered ? QStringLiteral("demo") : QString());
    // With a remembered name, focus starts in the password field. Otherwise it starts in the name
    // box.
    QWidget* first = remembered ? static_cast<QWidget*>(password) : user;
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), first, kWaitMs);

    // From the name box, Tab walks the form's fields in order and then stays in the form:
    // the title's buttons and the page button never take the focus.
    user->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), user);
    const QStringList fields = {QStringLiteral("edt_pwd"), QStringLiteral("chk_auto"),
                                QStringLiteral("chk_save"), QStringLiteral("btn_login")};
    QStringList visited;
    // Ten Tab presses: the four fields twice, plus two more. After each press the focused widget
    // must be inside the form.
    for (int i = 0; i < 2 * fields.size() + 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        QVERIFY2(form->isAncestorOf(focused), qPrintable(focused->objectName()));
        visited.append(focused->objectName());
    }
    // The first four stops are the fields in order, and the fifth wraps back to the name box.
    QCOMPARE(visited.mid(0, fields.size()), fields);
    QCOMPARE(visited.at(fields.size()), QStringLiteral("cmb_user"));
}

// QTEST_MAIN makes the application and runs the private slots in declaration order, each data row
// between init() and cleanup().
QTEST_MAIN(TestMainWidget)
#include "tst_mainwidget.moc"
