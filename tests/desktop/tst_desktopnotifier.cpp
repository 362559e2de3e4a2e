/*
 * Tests the desktop notifier against a fake notification server on a private session bus.
 * initTestCase starts the bus and makes it the process's session bus, while init and cleanup give
 * each test function, and each data row, a fresh fake server. The show helper sends one message
 * and, unless the server holds its answers back, clicks that bubble as a barrier so the notifier
 * has surely learned its id. clickAsBarrier relies on the server's signals arriving in the order
 * sent. The tests cover text cleaning, one bubble per sender, click routing, closed and withdrawn
 * bubbles, and what happens with no server or no bus.
 */
#include "desktopnotifier.h"
#include "fakenotificationserver.h"
#include "privatesessionbus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// Action key whose click is expected to open the sender; the tests treat any other key, such as
// "reply", as opening nothing.
const QString kDefault = QStringLiteral("default");

// Takes the first argument of each recorded activated signal as a sender id, in emission order; an
// empty spy gives an empty list.
QList<qint64> senders(const QSignalSpy& spy)
{
    QList<qint64> out;
    for (const QList<QVariant>& arguments : spy)
        out.append(arguments.at(0).toLongLong());
    return out;
}
} // namespace

class TestDesktopNotifier : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void showsTheSenderAndThePlainText_data();
    void showsTheSenderAndThePlainText();
    void oneBubblePerSender_data();
    void oneBubblePerSender();
    void clickOpensTheSender_data();
    void clickOpensTheSender();
    void closedBubbleIsForgotten();
    void withdrawClosesTheBubble_data();
    void withdrawClosesTheBubble();
    void withoutServerNothingIsShown_data();
    void withoutServerNothingIsShown();
    void withoutBusNothingIsShown();

private:
    // Shows a message of the sender and waits until the notifier knows the bubble's id, or,
    // while the server holds its answers back, until the server has the call.
    void show(DesktopNotifier& notifier, QSignalSpy& activated, qint64 senderId, uint* id);
    // The server's signals reach the notifier in the order sent: a click on a known bubble,
    // sent last, shows that everything before it has been handled.
    void clickAsBarrier(QSignalSpy& activated, uint id, qint64 senderId);

    // Lives for the whole test case; its address becomes DBUS_SESSION_BUS_ADDRESS in initTestCase.
    PrivateSessionBus m_bus;
    // Made by init and destroyed by cleanup, so no bubbles, held answers or refusal settings carry
    // over between tests.
    std::unique_ptr<FakeNotificationServer> m_server;
};

void TestDesktopNotifier::initTestCase()
{
    QString error;
    QVERIFY2(m_bus.start(&error), qPrintable(error));
    // Before anything opens the session bus, so that it is this one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
    // Proves that the session bus is the private one: the session connection's unique name must be
    // registered when asked over a direct connection to the private bus.
    const QString name = QStringLiteral("check-private-bus");
    QDBusConnection privateBus = QDBusConnection::connectToBus(m_bus.address(), name);
    QDBusConnection sessionBus = QDBusConnection::sessionBus();
    QVERIFY(privateBus.isConnected());
    QVERIFY(sessionBus.isConnected());
    const QString uniqueName = sessionBus.baseService();
    QVERIFY(privateBus.interface()->isServiceRegistered(uniqueName).value());
    // Drops the named checking connection; the session connection stays open for the notifiers.
    QDBusConnection::disconnectFromBus(name);
}

void TestDesktopNotifier::init()
{
    m_server = std::make_unique<FakeNotificationServer>(m_bus.address());
    QVERIFY(m_server->start());
}

void TestDesktopNotifier::cleanup()
{
    m_server.reset();
}

void TestDesktopNotifier::show(DesktopNotifier& notifier, QSignalSpy& activated, qint64 senderId,
                               uint* id)
{
    // Counting first lets the wait below match this call's notification even when earlier bubbles
    // were already recorded.
    const int before = m_server->notifications().size();
    QVERIFY(notifier.notifyMessage(senderId, QStringLiteral("nick"), QStringLiteral("text")));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->notifications().size(), before + 1, 10000);
    *id = m_server->notifications().last().id;
    if (m_server->holdsAnswers())
        return;
    clickAsBarrier(activated, *id, senderId);
    // The barrier click emitted activated; clearing it leaves each test only its own clicks to
    // count.
    activated.clear();
}

void TestDesktopNotifier::clickAsBarrier(QSignalSpy& activated, uint id, qint64 senderId)
{
    const int before = activated.count();
    m_server->invokeAction(id, kDefault);
    // Signals for earlier clicks may still be on their way: wait for this click's own.
    QTRY_VERIFY_WITH_TIMEOUT(
        activated.count() > before && activated.last().at(0).toLongLong() == senderId, 10000);
}

void TestDesktopNotifier::showsTheSenderAndThePlainText_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("nickName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");

    // With "body-markup" the server parses the body as markup, so the notifier has to escape it;
    // without it the text is expected to go through unchanged.
    const QStringList markup{QStringLiteral("actions"), QStringLiteral("body"),
                             QStringLiteral("body-markup")};
    const QStringList noMarkup{QStringLiteral("actions"), QStringLiteral("body")};

    QTest::newRow("plain") << markup << QStringLiteral("小明") << QStringLiteral("你好，在吗？")
                           << QStringLiteral("小明") << QStringLiteral("你好，在吗？");
    // "<", ">" and "&" become entities in the body, while the nick in the summary stays as
    // written.
    QTest::newRow("markup in the text")
        << markup << QStringLiteral("Eve") << QStringLiteral("<img src=x> & <b>hi</b>")
        << QStringLiteral("Eve") << QStringLiteral("&lt;img src=x&gt; &amp; &lt;b&gt;hi&lt;/b&gt;");
    // Existing entities are escaped again rather than decoded: "&amp;" becomes "&amp;amp;", so the
    // server shows the characters that were typed.
    QTest::newRow("entity in the text")
        << markup << QStringLiteral("Eve") << QStringLiteral("&amp;lt; &#60;")
        << QStringLiteral("Eve") << QStringLiteral("&amp;amp;lt; &amp;#60;");
    QTest::newRow("server without body markup")
        << noMarkup << QStringLiteral("Eve") << QStringLiteral("<img src=x> &amp;")
        << QStringLiteral("Eve") << QStringLiteral("<img src=x> &amp;");
    QTest::newRow("markup in the nick stays text")
        << markup << QStringLiteral("<b>Eve</b>&amp;") << QStringLiteral("hi")
        << QStringLiteral("<b>Eve</b>&amp;") << QStringLiteral("hi");
    // In the summary, newline and tab become spaces and the trailing NUL is dropped; the body
    // keeps its newline and loses only the NUL.
    QTest::newRow("control characters")
        << markup << QStringLiteral("Ev\ne\t!") + QChar(0) << QStringLiteral("one\ntwo") + QChar(0)
        << QStringLiteral("Ev e !") << QStringLiteral("one\ntwo");
    // NUL, ESC and DEL are removed and the printable rest stays, so "a", NUL, "b", ESC "[31m", DEL
    // ends up as "ab[31m".
    QTest::newRow("NUL inside") << markup << QStringLiteral("Eve")
                                << QStringLiteral("a") + QChar(0) + QStringLiteral("b\x1b[31m\x7f")
                                << QStringLiteral("Eve") << QStringLiteral("ab[31m");
    // An unpaired surrogate becomes U+FFFD in both the summary and the body; the noncharacters in
    // the next row are kept as they are.
    QTest::newRow("lone surrogate")
        << markup << QString(QChar(0xdc00)) + QStringLiteral("Eve")
        << QStringLiteral("x") + QChar(0xd800)
        << QString(QChar(QChar::ReplacementCharacter)) + QStringLiteral("Eve")
        << QStringLiteral("x") + QChar(QChar::ReplacementCharacter);
    QTest::newRow("noncharacters")
        << markup << QStringLiteral("Eve") << QString(QChar(0xfffe)) + QChar(0xffff) + QChar(0xfdd0)
        << QStringLiteral("Eve") << QString(QChar(0xfffe)) + QChar(0xffff) + QChar(0xfdd0);
    // A nick made only of whitespace falls back to the sender id, here 42, as the summary, and
    // empty text gives an empty body.
    QTest::newRow("no nick shows the id")
        << markup << QStringLiteral(" \n") << QString() << QStringLiteral("42") << QString();
}

void TestDesktopNotifier::showsTheSenderAndThePlainText()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, nickName);
    QFETCH(QString, text);
    QFETCH(QString, summary);
    QFETCH(QString, body);

    m_server->setCapabilities(capabilities);
    DesktopNotifier notifier;
    // Availability arrives asynchronously after construction, so the test waits for it before
    // sending.
    QTRY_VERIFY_WITH_TIMEOUT(notifier.isAvailable(), 10000);

    QVERIFY(notifier.notifyMessage(42, nickName, text));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->notifications().size(), 1, 10000);
    const FakeNotificationServer::Notification shown = m_server->notifications().first();
    QCOMPARE(shown.summary, summary);
    QCOMPARE(shown.body, body);
    QCOMPARE(shown.appName, QStringLiteral("veredod"));
    // A first bubble replaces nothing (0); expireTimeout -1 further down asks for the server's own
    // default timeout.
    QCOMPARE(shown.replacesId, 0u);
    QCOMPARE(shown.actions, QStringList({kDefault, QStringLiteral("打开")}));
    QCOMPARE(shown.hints.value(QStringLiteral("category")).toString(),
             QStringLiteral("im.received"));
    QCOMPARE(shown.expireTimeout, -1);
}

void TestDesktopNotifier::oneBubblePerSender_data()
{
    QTest::addColumn<bool>("holdAnswers");

    QTest::newRow("after the first bubble shows") << false;
    QTest::newRow("before the server answered the first") << true;
}

void TestDesktopNotifier::oneBubblePerSender()
{
    QFETCH(bool, holdAnswers);

    DesktopNotifier notifier;
    QSignalSpy activated(&notifier, &DesktopNotifier::activated);
    // Held answers are set before show, which then returns with the first call still unanswered
    // and no barrier click.
    m_server->setHoldAnswers(holdAnswers);
    uint first = 0;
    show(notifier, activated, 7, &first);

    QVERIFY(notifier.notifyMessage(7, QStringLiteral("Bob"), QStringLiteral("two")));
    QVERIFY(notifier.notifyMessage(7, QStringLiteral("Bobby"), QStringLiteral("three")));
    // Releases the answers held so far; the second call below releases any that were queued after
    // the "three" update.
    m_server->answerHeld();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->notifications().last().body, QStringLiteral("three"),
                              10000);
    m_server->answerHeld();

    const QList<FakeNotificationServer::Notification> shown = m_server->notifications();
    if (holdAnswers)
        QCOMPARE(shown.size(), 2); // "two" was overtaken before it could be shown
    // Every later notification must replace the first bubble and keep its id, so the sender never
    // has more than one open.
    for (int i = 1; i < shown.size(); ++i) {
        QCOMPARE(shown.at(i).replacesId, first);
        QCOMPARE(shown.at(i).id, first);
    }
    QCOMPARE(shown.last().summary, QStringLiteral("Bobby"));
    QCOMPARE(m_server->open(), QSet<uint>{first});

    // Another sender gets a bubble of its own.
    QVERIFY(notifier.notifyMessage(8, QStringLiteral("Carol"), QStringLiteral("hey")));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->open().size(), 2, 10000);
    // Sender 8 gets a new bubble (replacesId 0) while 7's stays open, hence two open ones.
    QCOMPARE(m_server->notifications().last().replacesId, 0u);
    QVERIFY(m_server->notifications().last().id != first);
}

void TestDesktopNotifier::clickOpensTheSender_data()
{
    QTest::addColumn<int>("bubble"); // 0, 1: the senders' bubbles; -1: another program's
    QTest::addColumn<QString>("actionKey");
    QTest::addColumn<QList<qint64>>("opened");

    QTest::newRow("first sender") << 0 << kDefault << QList<qint64>{7};
    // A sender id wider than 32 bits checks that the full 64-bit value comes back through the
    // click.
    QTest::newRow("second sender") << 1 << kDefault << QList<qint64>{0x7fffffff12345678};
    QTest::newRow("other action") << 1 << QStringLiteral("reply") << QList<qint64>{};
    QTest::newRow("another program's bubble") << -1 << kDefault << QList<qint64>{};
}

void TestDesktopNotifier::clickOpensTheSender()
{
    QFETCH(int, bubble);
    QFETCH(QString, actionKey);
    QFETCH(QList<qint64>, opened);

    DesktopNotifier notifier;
    QSignalSpy activated(&notifier, &DesktopNotifier::activated);
    const QList<qint64> senders{7, 0x7fffffff12345678, 9};
    QList<uint> ids;
    for (const qint64 sender : senders) {
        uint id = 0;
        show(notifier, activated, sender, &id);
        ids.append(id);
    }
    // A failed QVERIFY inside show returns only from show, so the test stops here itself.
    if (QTest::currentTestFailed())
        return;

    // For bubble -1 the click goes to ids.last() + 100, which the test treats as another program's
    // bubble.
    m_server->invokeAction(bubble < 0 ? ids.last() + 100 : ids.at(bubble), actionKey);
    clickAsBarrier(activated, ids.last(), senders.last());
    // The barrier click on sender 9 is always the last entry, so the expected list is the chosen
    // senders followed by 9.
    QCOMPARE(::senders(activated), opened + QList<qint64>{senders.last()});
}

void TestDesktopNotifier::closedBubbleIsForgotten()
{
    DesktopNotifier notifier;
    QSignalSpy activated(&notifier, &DesktopNotifier::activated);
    uint closed = 0;
    uint other = 0;
    show(notifier, activated, 7, &closed);
    show(notifier, activated, 8, &other);
    if (QTest::currentTestFailed())
        return;

    // After the server closes the bubble, the notifier must forget its id: the late click below
    // must emit nothing, and only the barrier's 8 is recorded.
    m_server->dismiss(closed);
    m_server->invokeAction(closed, kDefault); // a late click on the closed bubble
    clickAsBarrier(activated, other, 8);
    QCOMPARE(::senders(activated), QList<qint64>{8});

    QVERIFY(notifier.notifyMessage(7, QStringLiteral("Bob"), QStringLiteral("again")));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->notifications().last().body, QStringLiteral("again"),
                              10000);
    // Sender 7 then gets a new bubble instead of replacing the closed one.
    QCOMPARE(m_server->notifications().last().replacesId, 0u);
    QVERIFY(m_server->notifications().last().id != closed);
}

void TestDesktopNotifier::withdrawClosesTheBubble_data()
{
    QTest::addColumn<bool>("holdAnswers");

    QTest::newRow("bubble shown") << false;
    QTest::newRow("before the server answered") << true;
}

void TestDesktopNotifier::withdrawClosesTheBubble()
{
    QFETCH(bool, holdAnswers);

    DesktopNotifier notifier;
    QSignalSpy activated(&notifier, &DesktopNotifier::activated);
    uint other = 0;
    show(notifier, activated, 8, &other);
    // Holding starts after sender 8's bubble is known, so only sender 7's call is left unanswered.
    m_server->setHoldAnswers(holdAnswers);
    uint id = 0;
    show(notifier, activated, 7, &id);
    if (QTest::currentTestFailed())
        return;

    notifier.withdraw(12345); // nobody's bubble: nothing to close
    notifier.withdraw(7);
    // The withdraw came before the id was known, so the close request is expected only once the
    // held answer arrives, and for 7's bubble alone.
    m_server->answerHeld();
    QTRY_VERIFY_WITH_TIMEOUT(!m_server->closeRequests().isEmpty(), 10000);
    QCOMPARE(m_server->closeRequests(), QList<uint>{id});
    QCOMPARE(m_server->open(), QSet<uint>{other});

    m_server->setHoldAnswers(false);
    QVERIFY(notifier.notifyMessage(7, QStringLiteral("Bob"), QStringLiteral("again")));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->notifications().last().body, QStringLiteral("again"),
                              10000);
    // After withdrawal the sender has no bubble left to replace.
    QCOMPARE(m_server->notifications().last().replacesId, 0u);
}

void TestDesktopNotifier::withoutServerNothingIsShown_data()
{
    QTest::addColumn<bool>("serverOnBus");

    QTest::newRow("no server on the bus") << false;
    QTest::newRow("server refuses to show") << true;
}

void TestDesktopNotifier::withoutServerNothingIsShown()
{
    QFETCH(bool, serverOnBus);

    // Two ways to lack a server: none on the bus, or one that rejects every Notify call.
    if (serverOnBus)
        m_server->setRefuseNotify(true);
    else
        m_server->stop();
    // One debug line says why; nothing louder.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    // Exactly one debug line mentioning the notification server is allowed; failOnWarning with "."
    // fails the test on any warning.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("notification server")));
    DesktopNotifier notifier;
    QSignalSpy availability(&notifier, &DesktopNotifier::availabilityChanged);
    if (serverOnBus) {
        QTRY_VERIFY_WITH_TIMEOUT(notifier.isAvailable(), 10000);
        // Returns true because the call is only sent; the server's refusal then turns availability
        // off.
        QVERIFY(notifier.notifyMessage(7, QStringLiteral("Bob"), QStringLiteral("lost")));
    }
    // Waits until availabilityChanged reports false.
    QTRY_VERIFY_WITH_TIMEOUT(!availability.isEmpty() && !availability.last().at(0).toBool(), 10000);
    QVERIFY(!notifier.isAvailable());
    QVERIFY(!notifier.notifyMessage(7, QStringLiteral("Bob"), QStringLiteral("lost too")));
    // With no bubble and no server, withdraw must not print a warning or send a close request.
    notifier.withdraw(7);

    // A server that comes (back) is used, and what was refused stays unshown.
    m_server->setRefuseNotify(false);
    if (!serverOnBus)
        QVERIFY(m_server->start());
    QTRY_VERIFY_WITH_TIMEOUT(notifier.isAvailable(), 10000);
    QVERIFY(notifier.notifyMessage(7, QStringLiteral("Bob"), QStringLiteral("shown")));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->open().size(), 1, 10000);
    QCOMPARE(m_server->notifications().last().body, QStringLiteral("shown"));
    // A refusing server still records the refused "lost" call, giving two notifications; "lost
    // too" was never sent.
    QCOMPARE(m_server->notifications().size(), serverOnBus ? 2 : 1);
}

void TestDesktopNotifier::withoutBusNothingIsShown()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = QStringLiteral("no-bus");
    // The socket path lies inside an empty temporary directory, so the connection cannot be made.
    const QDBusConnection noBus =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=") + dir.filePath("none"), name);
    QVERIFY(!noBus.isConnected());

    // On a disconnected connection the notifier must stay unavailable, refuse messages, emit
    // nothing and never reach the fake server.
    DesktopNotifier notifier(noBus);
    QSignalSpy activated(&notifier, &DesktopNotifier::activated);
    QVERIFY(!notifier.isAvailable());
    QVERIFY(!notifier.notifyMessage(7, QStringLiteral("Bob"), QStringLiteral("hi")));
    notifier.withdraw(7);
    QVERIFY(!notifier.isAvailable());
    QVERIFY(activated.isEmpty());
    QVERIFY(m_server->notifications().isEmpty());
    QDBusConnection::disconnectFromBus(name);
}

// Runs the tests with a QCoreApplication event loop, which the QTRY waits and D-Bus replies rely
// on.
QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
