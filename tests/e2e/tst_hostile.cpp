// The whole program signed in (the main window in this process) against a server that passes
// through to kalvo-service except where a case makes it flood, drip or lie. For every case: no
// crash, the event loop still turns, the window keeps its size, and the user sees what is
// right. Counts of rows, reminders and look-ups seen by the server are checked; how long the
// GUI thread stalled is printed, never compared (bench_hostile has the figures with goals).

#include "chatmanager.h"
#include "chatwidget.h"
#include "clientsession.h"
#include "concernswidget.h"
#include "config.h"
#include "facemanager.h"
#include "friendswidget.h"
#include "hostileframes.h"
#include "hostileserver.h"
#include "hostilewatch.h"
#include "infowidget.h"
#include "listswidget.h"
#include "login.h"
#include "mainwidget.h"
#include "mainwindowfixture.h"
#include "modalcatcher.h"
#include "noticedetail.h"
#include "notifywidget.h"
#include "onlinewidget.h"
#include "recentswidget.h"
#include "serviceprocess.h"
#include "sessioncontroller.h"
#include "testsession.h"
#include "toplevels.h"
#include "transcript.h"
#include "updatemanager.h"
#include "updatewidget.h"
#include "wallpaperstandin.h"
#include "webtask.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <atomic>
#include <memory>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

const QString kAppKey = QStringLiteral("3A1A5C0FFEE5EED0123456789ABCDEF4");
const QString kPassword = QStringLiteral("demo123");
const QString kCannotConnect = QStringLiteral("无法连接服务器，请稍后再试！");
constexpr int kWaitMs = 90000; // a bound for waits, never a timing check
// demo gets this many more contacts, spread over its four lists: enough listed contacts for
// 500 distinct ones to come on-line.
constexpr int kDemoContacts = 700;
// Nobody on the service has these ids.
constexpr qint64 kStrangers = 9000000000LL;
// "A few" reminders at a time, and the look-ups a crowd may cost at most.
constexpr int kFewReminders = 5;
constexpr int kFewLookups = 50;
constexpr qint64 kMemorySlackKb = 20 * 1024;
constexpr int kDripPauseMs = 200;
constexpr int kLongestParagraph = 64 * 1024;

enum Flood { Toggles, UnknownPresence, Reminders, Notices, UnknownSenders, HugeChat, EmptyFrame };
enum ListCase { LongName, FaceBomb };

QList<BaseListWidget*> shownLists(ListsWidget* lists)
{
    return {lists->recents(), lists->concerns(), lists->friends()};
}

// On-line contacts above the others, as the session last heard.
bool onlineFirst(BaseListWidget* list, const ClientSession* session)
{
    bool offlineSeen = false;
    for (int i = 0; i < list->count(); ++i) {
        const PersonInfo* person = list->personOf(list->item(i));
        if (!person)
            continue;
        const bool online = session->isOnline(person->userId());
        if (online && offlineSeen)
            return false;
        offlineSeen = offlineSeen || !online;
    }
    return true;
}

bool waits(const ClientSession* session, qint64 sender, const QString& body)
{
    for (const stChatMsgInfo& message : session->waitingMessages().value(sender)) {
        if (message.body == body)
            return true;
    }
    return false;
}

// Files opened in one folder (inotify), counted by name, from construction on.
class OpenCounter
{
public:
    explicit OpenCounter(const QString& folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpenCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_watch >= 0; }
    // Opens noted since the last call.
    int take()
    {
        int opens = 0;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return opens;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                opens += (event->mask & IN_OPEN) ? 1 : 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

// A zero timer fires: the event loop turns.
bool loopTurns()
{
    bool fired = false;
    QTimer::singleShot(0, qApp, [&fired] { fired = true; });
    return QTest::qWaitFor([&fired] { return fired; }, kWaitMs);
}

} // namespace

class TestHostile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void floods_data();
    void floods();
    void brokenWebAnswers_data();
    void brokenWebAnswers();
    void listAnswers_data();
    void listAnswers();

private:
    // The web sign-in, then the message server, then the three lists.
    bool signIn();
    QList<qint64> listedIds() const;

    QTemporaryDir m_tools;
    WallpaperStandIn m_wallpaper{m_tools.path()};
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<HostileServer> m_hostile;
    MainWindowFixture m_fixture{kWaitMs};
};

void TestHostile::initTestCase()
{
    QVERIFY(m_tools.isValid());
    QVERIFY(m_wallpaper.isValid());
    m_service = std::make_unique<ServiceProcess>();
    m_service->setExtraArguments(
        {QStringLiteral("--demo-contacts"), QString::number(kDemoContacts)});
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    TestSession::useService(m_service->host(), kAppKey);
    // The program's own debug lines would bury the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    if (HostileWatch::memoryIsQuarantined())
        qInfo("resident memory is not checked: AddressSanitizer keeps freed memory");
}

void TestHostile::init()
{
    m_hostile = std::make_unique<HostileServer>(m_service->httpPort(), m_service->msgPort());
    QVERIFY(m_hostile->isListening());
    m_fixture.setUp(m_hostile->host(), MainWindowFixture::Companion::None);
    UpdateManager::reset();
}

void TestHostile::cleanup()
{
    // Reminders go with the window's session (their owner lets them go first), the rest now.
    for (ChatWidget* chat : shownTopLevels<ChatWidget>())
        delete chat;
    for (InfoWidget* tip : shownTopLevels<InfoWidget>())
        delete tip;
    m_fixture.closeWindow(MainWindowFixture::StrayWindows::Shown);
    UpdateManager::reset();
    m_hostile.reset();
    m_fixture.tearDown();
}

void TestHostile::cleanupTestCase()
{
    QVERIFY(m_service->stop());
}

bool TestHostile::signIn()
{
    return m_fixture.signIn(QStringLiteral("demo"), kPassword, kAppKey);
}

QList<qint64> TestHostile::listedIds() const
{
    QList<qint64> ids;
    for (BaseListWidget* list : shownLists(m_fixture.window()->lists())) {
        for (int i = 0; i < list->count(); ++i) {
            const PersonInfo* person = list->personOf(list->item(i));
            if (person && !ids.contains(person->userId()))
                ids.append(person->userId());
        }
    }
    return ids;
}

void TestHostile::floods_data()
{
    QTest::addColumn<int>("flood");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("perFrame");
    QTest::addColumn<bool>("memoryReturns"); // resident memory back within 20 MB once handled

    QTest::newRow("presence: 10000 toggles of listed contacts")
        << int(Toggles) << 10000 << 1 << true;
    QTest::newRow("presence: 100000 unknown ids") << int(UnknownPresence) << 100000 << 100 << true;
    QTest::newRow("presence: 500 contacts come on-line") << int(Reminders) << 500 << 1 << false;
    QTest::newRow("notices: 300 maps") << int(Notices) << 300 << 1 << true;
    QTest::newRow("chat: 10000 messages from 2000 unknown senders")
        << int(UnknownSenders) << 10000 << 1 << false;
    QTest::newRow("chat: a 4 MB message into an open chat")
        << int(HugeChat) << 4 * 1024 * 1024 << 1 << false;
    QTest::newRow("chat: an empty frame and a message in one write")
        << int(EmptyFrame) << 1 << 1 << false;
}

void TestHostile::floods()
{
    QFETCH(int, flood);
    QFETCH(int, count);
    QFETCH(int, perFrame);
    QFETCH(bool, memoryReturns);

    MainWidget* window = m_fixture.makeWindow();
    QVERIFY(window);
    // "上线提醒" on in every case: presence must not stack reminders whatever it carries.
    Config::instance()->setOnlineRemind(true);
    QVERIFY(signIn());
    ClientSession* session = window->session();
    ListsWidget* lists = window->lists();
    const QList<qint64> listed = listedIds();
    QVERIFY2(listed.size() >= 500, qPrintable(QString::number(listed.size())));
    const QSize windowSize = window->size();
    QMap<BaseListWidget*, int> contacts;
    for (BaseListWidget* list : shownLists(lists))
        contacts.insert(list, list->contactCount());

    // A contact with an open chat, for the big message.
    const qint64 partner = listed.at(1);
    QPointer<ChatWidget> chat;
    QSize chatSize;
    if (flood == HugeChat) {
        PersonInfo person;
        person.setUserId(partner);
        person.setNickName(QStringLiteral("收件人"));
        chat = ChatManager::instance()->openChat(person);
        QVERIFY(chat);
        QVERIFY(QTest::qWaitForWindowExposed(chat));
        chatSize = chat->size();
    }

    QByteArray bytes;
    QString body;
    switch (flood) {
    case Toggles:
        bytes = HostileFrames::presence(HostileFrames::toggles(listed, count), perFrame);
        break;
    case UnknownPresence: {
        QList<QPair<qint64, int>> records;
        for (int i = 0; i < count; ++i)
            records.append({kStrangers + i, 1});
        bytes = HostileFrames::presence(records, perFrame);
        break;
    }
    case Reminders: {
        QList<QPair<qint64, int>> records;
        for (int i = 0; i < count; ++i)
            records.append({listed.at(i), 1});
        bytes = HostileFrames::presence(records, perFrame);
        break;
    }
    case Notices:
        for (int i = 0; i < count; ++i) {
            bytes += HostileFrames::notices({{i % NoticeDetail::kLastKind + 1, i + 1},
                                             {(i * 7) % NoticeDetail::kLastKind + 1, 2}});
        }
        break;
    case UnknownSenders:
        for (int i = 0; i < count; ++i) {
            bytes += HostileFrames::talk(kStrangers + i % 2000,
                                         QStringLiteral("陌生人的第%1条消息").arg(i));
        }
        break;
    case HugeChat:
        body = QString(count, u'a');
        bytes = HostileFrames::talk(partner, body);
        break;
    case EmptyFrame:
        body = QStringLiteral("空帧后面的消息");
        bytes = HostileFrames::emptyFrameThen(HostileFrames::talk(partner, body));
        break;
    }
    // Frames are handled in order: once a message sent last is waiting, the flood has been
    // read. The empty-frame case sends nothing after its message: it must come by itself.
    const qint64 sentinelSender = listed.at(2);
    const QString sentinel = QStringLiteral("洪水结束");
    if (flood != EmptyFrame)
        bytes += HostileFrames::talk(sentinelSender, sentinel);

    const int lookupsBefore = m_hostile->requestCount(HostileServer::kPersonPath);
    QTest::qWait(500);
    const qint64 residentBefore = HostileWatch::residentKb();
    HostileWatch watch;
    watch.start();
    m_hostile->inject(bytes);
    if (flood != EmptyFrame)
        QTRY_VERIFY_WITH_TIMEOUT(waits(session, sentinelSender, sentinel), kWaitMs);

    switch (flood) {
    case Toggles: {
        const QMap<qint64, int> last = HostileFrames::lastStatuses(listed, count);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(last.keyBegin(), last.keyEnd(),
                        [&](qint64 id) { return session->isOnline(id) == (last[id] == 1); }),
            kWaitMs);
        for (BaseListWidget* list : shownLists(lists))
            QTRY_VERIFY_WITH_TIMEOUT(onlineFirst(list, session), kWaitMs);
        break;
    }
    case UnknownPresence:
        for (BaseListWidget* list : shownLists(lists)) {
            QVERIFY(!list->rowOf(kStrangers));
            QVERIFY(!list->rowOf(kStrangers + count - 1));
        }
        QVERIFY(m_hostile->requestCount(HostileServer::kPersonPath) - lookupsBefore <= kFewLookups);
        break;
    case Reminders:
        QTRY_VERIFY_WITH_TIMEOUT(!shownTopLevels<OnlineWidget>().isEmpty(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(listed.cbegin(), listed.cbegin() + count,
                                             [&](qint64 id) { return session->isOnline(id); }),
                                 kWaitMs);
        for (BaseListWidget* list : shownLists(lists))
            QTRY_VERIFY_WITH_TIMEOUT(onlineFirst(list, session), kWaitMs);
        QVERIFY(m_hostile->requestCount(HostileServer::kPersonPath) - lookupsBefore <= kFewLookups);
        break;
    case Notices: {
        NotifyWidget* notify = window->notifyWidget();
        QTRY_VERIFY_WITH_TIMEOUT(notify->isVisible(), kWaitMs);
        const auto* rows = notify->findChild<NoticeDetail*>();
        QVERIFY(rows);
        QVERIFY(rows->rowCount() >= 1);
        QVERIFY2(rows->rowCount() <= NoticeDetail::kLastKind,
                 qPrintable(QString::number(rows->rowCount())));
        QVERIFY(notify->height() <= notify->screen()->availableGeometry().height());
        break;
    }
    case UnknownSenders: {
        int senders = 0;
        int messages = 0;
        const auto& waiting = session->waitingMessages();
        for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
            if (it.key() >= kStrangers) {
                ++senders;
                messages += int(it.value().size());
            }
        }
        // Every stranger's messages wait to be read, and each stranger cost one look-up at most.
        QCOMPARE(senders, 2000);
        QVERIFY(messages >= senders && messages <= count);
        WebTask::waitForIdle();
        QVERIFY(m_hostile->requestCount(HostileServer::kPersonPath) - lookupsBefore <= senders);
        QVERIFY(lists->recents()->contactCount() <= contacts.value(lists->recents()) + senders);
        break;
    }
    case HugeChat: {
        QVERIFY(chat);
        QTRY_COMPARE_WITH_TIMEOUT(Transcript::of(*chat).size(), 1, kWaitMs);
        const QString shown = Transcript::of(*chat).constFirst().section(u'|', 1).trimmed();
        QVERIFY(!shown.isEmpty());
        QVERIFY(body.startsWith(shown.left(64)));
        // Laying out a paragraph costs the square of its length: none may be long, and the
        // window is painted with the message in it.
        const QTextDocument* document =
            chat->findChild<QTextEdit*>(QStringLiteral("edt_receive"))->document();
        int longest = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            longest = qMax(longest, block.length());
        QVERIFY2(longest <= kLongestParagraph, qPrintable(QString::number(longest)));
        (void)chat->grab();
        QVERIFY(!session->waitingMessages().contains(partner));
        QCOMPARE(chat->size(), chatSize);
        break;
    }
    case EmptyFrame:
        QTRY_VERIFY_WITH_TIMEOUT(waits(session, partner, body), kWaitMs);
        break;
    }
    watch.stop();

    // Still answering, the same window, the rows it had, a few reminders at most.
    QVERIFY(loopTurns());
    QCOMPARE(window->size(), windowSize);
    QVERIFY(window->isLoggedIn());
    for (BaseListWidget* list : shownLists(lists)) {
        if (flood != UnknownSenders)
            QCOMPARE(list->contactCount(), contacts.value(list));
    }
    QVERIFY2(shownTopLevels<OnlineWidget>().size() <= kFewReminders,
             qPrintable(QString::number(shownTopLevels<OnlineWidget>().size())));

    QTest::qWait(1000);
    const qint64 kept = HostileWatch::residentKb() - residentBefore;
    qInfo("%s: longest GUI stall %.0f ms, resident memory kept %.1f MB, %d look-ups",
          QTest::currentDataTag(), watch.longestGapMs(), kept / 1024.0,
          m_hostile->requestCount(HostileServer::kPersonPath) - lookupsBefore);
    if (memoryReturns && !HostileWatch::memoryIsQuarantined())
        QVERIFY2(kept <= kMemorySlackKb, qPrintable(QStringLiteral("%1 KiB kept").arg(kept)));
}

void TestHostile::brokenWebAnswers_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("answer"); // empty: the service's own answer, dripped
    QTest::addColumn<bool>("atStart");      // the version check before the window

    const QByteArray signIn = HostileServer::kSignInPath;
    QTest::newRow("sign-in answer dripped") << signIn << QByteArray() << false;
    QTest::newRow("sign-in answered 302") << signIn << HostileServer::redirectAnswer() << false;
    QTest::newRow("sign-in error object with status 200")
        << signIn << HostileServer::jsonAnswer("{\"error\":\"internal_error\"}") << false;
    QTest::newRow("version answer dripped at start")
        << QByteArray(HostileServer::kVersionPath) << QByteArray() << true;
}

void TestHostile::brokenWebAnswers()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, answer);
    QFETCH(bool, atStart);

    const bool dripped = answer.isEmpty();
    if (dripped)
        m_hostile->drip(path, kDripPauseMs);
    else
        m_hostile->replace(path, answer);

    if (atStart) {
        // Start-up asks for the version: the sign-in form is on screen while the answer is
        // still dripping, and the check gives up long before its last byte, offering nothing.
        ModalCatcher offers("UpdateWidget");
        UpdateWidget::offerAtStart();
        MainWidget* window = m_fixture.makeWindow();
        QVERIFY(window);
        QCOMPARE(window->currentPage(), window->loginForm());
        QCOMPARE(m_hostile->web().dripsAbandoned(), 0);
        QVERIFY(loopTurns());
        QTRY_COMPARE_WITH_TIMEOUT(m_hostile->web().dripsAbandoned(), 1, kWaitMs);
        QVERIFY(m_hostile->web().dripped() < m_hostile->web().dripLength());
        QVERIFY(loopTurns());
        QVERIFY(offers.seen().isEmpty());
        QVERIFY(shownTopLevels<UpdateWidget>().isEmpty());
        return;
    }

    MainWidget* window = m_fixture.makeWindow();
    QVERIFY(window);
    const QSize windowSize = window->size();
    Login* form = window->loginForm();
    QCOMPARE(window->currentPage(), form);
    auto* user = form->findChild<QComboBox*>(QStringLiteral("cmb_user"));
    auto* password = form->findChild<QLineEdit*>(QStringLiteral("edt_pwd"));
    auto* button = form->findChild<QPushButton*>(QStringLiteral("btn_login"));
    QVERIFY(user && password && button);
    user->setEditText(QStringLiteral("demo"));
    password->clear();
    QTest::keyClicks(password, kPassword);

    ModalCatcher boxes("MyMessageBox");
    QTest::mouseClick(button, Qt::LeftButton);
    if (dripped) {
        // The answer is on its way a byte at a time, and the window goes on answering.
        QTRY_VERIFY_WITH_TIMEOUT(m_hostile->web().dripped() >= 3, kWaitMs);
        QVERIFY(boxes.seen().isEmpty());
        QVERIFY(loopTurns());
        QVERIFY(boxes.seen().isEmpty());
    }
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), QStringList{kCannotConnect}, kWaitMs);
    QVERIFY(!window->isLoggedIn());
    QCOMPARE(window->currentPage(), form);
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), kWaitMs);
    QCOMPARE(window->size(), windowSize);
    QCOMPARE(m_hostile->relay().connections(), 0);
    if (dripped) {
        // The program hung up before the last byte.
        QTRY_COMPARE_WITH_TIMEOUT(m_hostile->web().dripsAbandoned(), 1, kWaitMs);
        QVERIFY(m_hostile->web().dripped() < m_hostile->web().dripLength());
    }
    QVERIFY(loopTurns());
}

void TestHostile::listAnswers_data()
{
    QTest::addColumn<int>("listCase");
    QTest::addColumn<int>("nameLength");

    QTest::newRow("a 150-character name") << int(LongName) << 150;
    QTest::newRow("a 1 MB name") << int(LongName) << 1024 * 1024;
    QTest::newRow("faces declaring 30000x30000") << int(FaceBomb) << 0;
}

void TestHostile::listAnswers()
{
    QFETCH(int, listCase);
    QFETCH(int, nameLength);

    // The recent contacts as the service sends them, and the one whose name is changed.
    std::atomic<int> sent{0};
    std::atomic<qint64> victim{-1};
    const QString name(nameLength, u'W');
    m_hostile->rewriteJson(HostileServer::kRecentsPath, [&](const QByteArray&, QJsonDocument& doc) {
        QJsonArray people = doc.array();
        sent += int(people.size());
        if (listCase != LongName || people.isEmpty() || victim >= 0)
            return;
        QJsonObject first = people.at(0).toObject();
        victim = first.value(QStringLiteral("UserID")).toInteger();
        first.insert(QStringLiteral("NickName"), name);
        first.insert(QStringLiteral("LatestStatus"), name);
        people.replace(0, first);
        doc.setArray(people);
    });
    // The user's own name, shown under the clock once signed in.
    if (listCase == LongName) {
        m_hostile->rewriteJson(HostileServer::kSignInPath,
                               [name](const QByteArray&, QJsonDocument& doc) {
                                   QJsonObject session = doc.object();
                                   session.insert(QStringLiteral("RealName"), name);
                                   doc.setObject(session);
                               });
    }
    const QByteArray bomb = HostileFrames::pictureBomb();
    if (listCase == FaceBomb) {
        // Small on the wire, absurd by its header.
        QBuffer buffer;
        buffer.setData(bomb);
        QCOMPARE(QImageReader(&buffer).size(), QSize(30000, 30000));
        QVERIFY(bomb.size() < 100 * 1024);
        m_hostile->rewrite(HostileServer::kFacePath,
                           [bomb](const QByteArray&, const QByteArray& a) {
                               return RecordingProxy::replaceBody(a, bomb);
                           });
    }

    MainWidget* window = m_fixture.makeWindow();
    QVERIFY(window);
    const int windowWidth = window->width();
    HostileWatch watch;
    watch.start();
    QVERIFY(signIn());
    RecentsWidget* recents = window->lists()->recents();
    QCOMPARE(recents->contactCount(), int(sent));
    if (listCase == FaceBomb) {
        // Every face asked for has come (and been refused once); painting the window again
        // and again reads none of them again.
        const QDir faces(FaceManager::instance()->faceDir());
        QTRY_VERIFY_WITH_TIMEOUT(m_hostile->requestCount(HostileServer::kFacePath) > 0 &&
                                     faces.entryList(QDir::Files).size() >=
                                         m_hostile->requestCount(HostileServer::kFacePath),
                                 kWaitMs);
        (void)window->grab();
        QVERIFY(loopTurns());
        OpenCounter opens(faces.path());
        QVERIFY(opens.isValid());
        for (int i = 0; i < 5; ++i) {
            (void)window->grab();
            QVERIFY(loopTurns());
        }
        QCOMPARE(opens.take(), 0);
    } else {
        QVERIFY(victim >= 0);
        QListWidgetItem* row = recents->rowOf(victim);
        QVERIFY(row);
        recents->scrollToItem(row);
        QVERIFY(loopTurns());
        if (QWidget* label = recents->itemWidget(row))
            QVERIFY(label->width() <= recents->viewport()->width());
        // A chat with the contact is as large as a chat with anyone else.
        const PersonInfo* other = nullptr;
        for (int i = 0; i < recents->count() && !other; ++i) {
            const PersonInfo* person = recents->personOf(recents->item(i));
            if (person && person->userId() != victim)
                other = person;
        }
        QVERIFY(other);
        ChatWidget* usual = ChatManager::instance()->openChat(*other);
        QVERIFY(usual && QTest::qWaitForWindowExposed(usual));
        ChatWidget* chat = ChatManager::instance()->openChat(*recents->personOf(row));
        QVERIFY(chat && QTest::qWaitForWindowExposed(chat));
        QVERIFY(loopTurns());
        QCOMPARE(chat->size(), usual->size());
        QVERIFY(chat->windowTitle().size() < 1000);
    }
    watch.stop();
    qInfo("%s: longest GUI stall %.0f ms from the sign-in on", QTest::currentDataTag(),
          watch.longestGapMs());

    // As wide as before the sign-in (the contact panel only adds height), and on the screen.
    QVERIFY(loopTurns());
    QCOMPARE(window->width(), windowWidth);
    QVERIFY(window->height() <= window->screen()->availableGeometry().height());
    QVERIFY(window->isLoggedIn());
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
