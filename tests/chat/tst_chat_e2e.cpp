// A conversation in real windows against kalvo-service: "demo" signs in as the program does,
// talks to "demo6" (which answers every message) in a chat window, and finds the answers that
// come while the window is closed waiting in the chat manager.

#include "chatmanager.h"
#include "chatwidget.h"
#include "facemanager.h"
#include "isolatedhome.h"
#include "msgsocket.h"
#include "personinfo.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "serviceprocess.h"
#include "testsession.h"
#include "transcript.h"
#include "userinfo.h"

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

const QString kAppKey = QStringLiteral("E2E0C0FFEE5EED0123456789ABCDEF01");
const QString kPassword = QStringLiteral("demo123");
constexpr int kWaitMs = 30000; // a bound for waits, never a timing check

QStringList transcript(const ChatWidget* w)
{
    return Transcript::of(*w);
}

} // namespace

class TestChatE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void conversationWithTheReplyAccount();

private:
    IsolatedHome m_home;
    std::unique_ptr<ServiceProcess> m_service;
};

void TestChatE2e::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_service = std::make_unique<ServiceProcess>();
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    TestSession::useService(m_service->host(), kAppKey);
}

void TestChatE2e::cleanupTestCase()
{
    MsgSocket::publish(nullptr);
    ChatManager::cleanup();
    TestSession::resetSingletons();
    QVERIFY(m_service->stop());
    RestRequest::setHost(QString());
}

void TestChatE2e::conversationWithTheReplyAccount()
{
    QVERIFY(TestSession::signIn(QStringLiteral("demo6"), kPassword, kAppKey));
    const qint64 demo6Id = UserInfo::instance()->userid();

    // Sign-in as the main window does it: the web, the message socket, then publishing it.
    QVERIFY(TestSession::signIn(QStringLiteral("demo"), kPassword, kAppKey));
    const UserInfo* user = UserInfo::instance();
    MsgSocket socket;
    QMap<qint64, int> online;
    QVERIFY(socket.connectToServer(user->serverIP(), quint16(user->serverPort()), 5000));
    QVERIFY(socket.auth(user->serverToken()));
    QVERIFY(socket.listOnline(&online));
    MsgSocket::publish(&socket);
    ChatManager* manager = ChatManager::instance();
    QSignalSpy done(manager, &ChatManager::doneChatMsgSig);
    connect(&socket, &MsgSocket::receiveChatMsgInfoSig, manager,
            [manager](const QList<stChatMsgInfo>& list) {
                for (const stChatMsgInfo& msg : list)
                    manager->deliver(msg);
            });

    PersonInfo demo6;
    QVERIFY(RequestManager::instance()->getPersonInfo(demo6Id, &demo6));
    QCOMPARE(demo6.userId(), demo6Id);
    QVERIFY(!demo6.nickName().isEmpty());
    demo6.setOnline(true);

    // Typed and sent with Ctrl+Return in the open window; the answer shows up in it.
    QPointer<ChatWidget> window = manager->openChat(demo6);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTextEdit* input = window->findChild<QTextEdit*>(QStringLiteral("edt_send"));
    input->setFocus();
    input->insertPlainText(QStringLiteral("你好"));
    window->ClickSlot(1);
    QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(transcript(window).size(), 1);
    QVERIFY2(transcript(window).constFirst().endsWith(QStringLiteral("|   你好{1}")),
             qPrintable(transcript(window).constFirst())); // no unsent mark

    QVERIFY(QTest::qWaitFor([&] { return transcript(window).size() == 2; }, kWaitMs));
    const QString answer = transcript(window).at(1);
    QVERIFY2(answer.startsWith(demo6.nickName() + QStringLiteral("  ")), qPrintable(answer));
    QVERIFY2(answer.contains(QStringLiteral("你好{1}")), qPrintable(answer));
    QVERIFY(manager->waitingMessages().isEmpty());

    // Closed: the next answer waits in the manager.
    window->close();
    QTRY_VERIFY(window.isNull());
    QVERIFY(!manager->chatWidget(demo6Id));
    QVERIFY(socket.sendTalk(demo6Id, QStringLiteral("再见[拜拜]")));
    QVERIFY(QTest::qWaitFor([&] { return manager->waitingMessages().contains(demo6Id); }, kWaitMs));
    QCOMPARE(manager->waitingMessages().value(demo6Id).size(), 1);

    // Opening the conversation shows it once and forgets it.
    window = manager->openChat(demo6);
    const QStringList shown = transcript(window);
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.constFirst().contains(QStringLiteral("再见{37}")), qPrintable(shown.first()));
    QVERIFY(manager->waitingMessages().isEmpty());
    QCOMPARE(done.count(), 1);
    QCOMPARE(manager->chatWidget(demo6Id), window.data());

    delete window;
    MsgSocket::publish(nullptr);
    socket.stopReconnect();
    socket.logout();
}

QTEST_MAIN(TestChatE2e)
#include "tst_chat_e2e.moc"
