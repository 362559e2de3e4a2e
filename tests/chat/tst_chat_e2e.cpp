// A conversation in real windows against kalvo-service: "demo" signs in as the program does,
// talks to "demo6" (which answers every message) in a chat window, sees a message the server
// refuses marked, and finds the answers that come while the window is closed waiting in the
// session until the conversation is opened.

#include "chatmanager.h"
#include "chatwidget.h"
#include "clientsession.h"
#include "facemanager.h"
#include "isolatedhome.h"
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
constexpr qint64 kUnknownId = 99999999;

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
    bool signIn(ClientSession& session, const QString& name);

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
    ChatManager::cleanup();
    TestSession::resetSingletons();
    QVERIFY(m_service->stop());
    RestRequest::setHost(QString());
}

// Signs the session in and waits for the whole chain, the web and the message server.
bool TestChatE2e::signIn(ClientSession& session, const QString& name)
{
    return TestSession::signIn(&session, name, kPassword, kAppKey);
}

void TestChatE2e::conversationWithTheReplyAccount()
{
    QVERIFY(TestSession::signIn(QStringLiteral("demo6"), kPassword, kAppKey));
    const qint64 demo6Id = UserInfo::instance()->userid();

    // Signed in as the main window does it: one session, whose messages the windows show.
    ClientSession session;
    QVERIFY(signIn(session, QStringLiteral("demo")));
    ChatManager* manager = ChatManager::instance();
    manager->setSession(&session);
    QSignalSpy done(manager, &ChatManager::doneChatMsgSig);
    QSignalSpy refused(&session, &ClientSession::sendRefused);

    PersonInfo demo6;
    QVERIFY(RequestManager::instance()->getPersonInfo(demo6Id, &demo6));
    QCOMPARE(demo6.userId(), demo6Id);
    QVERIFY(!demo6.nickName().isEmpty());
    // What the session's online map says wins over the record: demo6 is on-line.
    QVERIFY(session.isOnline(demo6Id));
    demo6.setOnline(false);

    // Typed and sent with Ctrl+Return in the open window; the answer shows up in it.
    QPointer<ChatWidget> window = manager->openChat(demo6);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(!window->findChild<QWidget*>(QStringLiteral("promptwidget"))->isVisible());
    QTextEdit* input = window->findChild<QTextEdit*>(QStringLiteral("edt_send"));
    input->setFocus();
    input->insertPlainText(QStringLiteral("你好"));
    window->ClickSlot(1);
    QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(transcript(window).size(), 1);
    QVERIFY2(transcript(window).constFirst().endsWith(QStringLiteral("|   你好{1}")),
             qPrintable(transcript(window).constFirst())); // went out: no mark

    QVERIFY(QTest::qWaitFor([&] { return transcript(window).size() == 2; }, kWaitMs));
    const QString answer = transcript(window).at(1);
    QVERIFY2(answer.startsWith(demo6.nickName() + QStringLiteral("  ")), qPrintable(answer));
    QVERIFY2(answer.contains(QStringLiteral("你好{1}")), qPrintable(answer));
    QVERIFY(manager->waitingMessages().isEmpty());
    // The answer came after the message's result: it was taken, and stays unmarked.
    QCOMPARE(refused.count(), 0);
    QVERIFY(transcript(window).constFirst().endsWith(QStringLiteral("|   你好{1}")));

    // To a user the service does not know: it goes out, the server refuses it, and the
    // window marks it then.
    PersonInfo nobody;
    nobody.setUserId(kUnknownId);
    nobody.setNickName(QStringLiteral("无人"));
    QPointer<ChatWidget> lost = manager->openChat(nobody);
    QTextEdit* lostInput = lost->findChild<QTextEdit*>(QStringLiteral("edt_send"));
    lostInput->setPlainText(QStringLiteral("有人吗"));
    lost->sendMsgSlot();
    QVERIFY(QTest::qWaitFor([&] { return refused.count() == 1; }, kWaitMs));
    QCOMPARE(refused.at(0).at(0).toLongLong(), kUnknownId);
    QVERIFY(refused.at(0).at(1).toInt() > 0); // it had gone out
    QCOMPARE(transcript(lost).size(), 1);
    QVERIFY2(transcript(lost).constFirst().endsWith(QStringLiteral("|   有人吗  未发送")),
             qPrintable(transcript(lost).constFirst()));
    QVERIFY(transcript(window).constFirst().endsWith(QStringLiteral("|   你好{1}")));

    // Closed: the next answer waits in the session.
    window->close();
    QTRY_VERIFY(window.isNull());
    QVERIFY(!manager->chatWidget(demo6Id));
    QVERIFY(session.sendTalk(demo6Id, QStringLiteral("再见[拜拜]")) > 0);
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

    // The sign-out ends every window of the account.
    session.signOut(ClientSession::SignOutReason::ChangeUser);
    QVERIFY(manager->chatWidgets().isEmpty());
    QVERIFY(window.isNull() || !window->isVisible());
    QVERIFY(lost.isNull() || !lost->isVisible());
    QTRY_VERIFY(window.isNull() && lost.isNull());
    manager->setSession(nullptr);
}

QTEST_MAIN(TestChatE2e)
#include "tst_chat_e2e.moc"
