// The bottom bar's follow against a web service that holds each request until the test
// answers it: the window keeps turning while the follow and the card are on their way, and
// the button and the card follow the answers.

#include "beautygirlinfo.h"
#include "bottomwidget.h"
#include "heldwebserver.h"
#include "isolatedhome.h"
#include "restrequest.h"
#include "testsession.h"
#include "usercardinfo.h"
#include "userinfo.h"
#include "webtask.h"

#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWaitMs = 15000;
// The look the skin draws as "following" (clock-concerned.png).
const QString kConcerned = QStringLiteral("following");

QString concernLook(const QWidget* button)
{
    return button->property("concern").toString();
}

QByteArray cardJson(qint64 id)
{
    const QByteArray n = QByteArray::number(id);
    return R"({"UserID":)" + n + R"(,"UserName":"g)" + n +
           R"(","NickName":"林小雅","Gender":2,"NumFans":7,"IsConcerned":1})";
}
} // namespace

class TestBottomBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void followDoesNotBlock_data();
    void followDoesNotBlock();

private:
    // Waits until the 50 ms ticker has fired a few more times: the event loop turns.
    void expectTicks();

    std::unique_ptr<IsolatedHome> m_home;
    QTimer m_ticker;
    int m_ticks = 0;
};

void TestBottomBar::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
    m_ticker.setInterval(50);
    connect(&m_ticker, &QTimer::timeout, this, [this] { ++m_ticks; });
}

void TestBottomBar::init()
{
    TestSession::resetSingletons();
    UserInfo::instance()->setUserid(100);
    UserInfo::instance()->setAutoToken(QStringLiteral("tok"));
    m_ticker.start();
}

void TestBottomBar::cleanup()
{
    m_ticker.stop();
    WebTask::waitForIdle();
    QCoreApplication::sendPostedEvents();
}

void TestBottomBar::expectTicks()
{
    const int before = m_ticks;
    QTRY_VERIFY_WITH_TIMEOUT(m_ticks >= before + 3, kWaitMs);
}

void TestBottomBar::followDoesNotBlock_data()
{
    QTest::addColumn<int>("followStatus");
    QTest::addColumn<QByteArray>("followAnswer");
    QTest::addColumn<bool>("followed");
    QTest::addColumn<int>("cardStatus");
    QTest::addColumn<QByteArray>("cardAnswer");
    QTest::addColumn<bool>("reported"); // addConcernSig with the fresh card

    QTest::newRow("followed, card arrives")
        << 200 << QByteArray(R"({"Result":0})") << true << 200 << cardJson(10007) << true;
    QTest::newRow("followed, card lookup fails")
        << 200 << QByteArray(R"({"Result":0})") << true << 500 << QByteArray("oops") << false;
    QTest::newRow("follow refused")
        << 200 << QByteArray(R"({"Result":1})") << false << 0 << QByteArray() << false;
    QTest::newRow("service error")
        << 500 << QByteArray("oops") << false << 0 << QByteArray() << false;
}

void TestBottomBar::followDoesNotBlock()
{
    QFETCH(int, followStatus);
    QFETCH(QByteArray, followAnswer);
    QFETCH(bool, followed);
    QFETCH(int, cardStatus);
    QFETCH(QByteArray, cardAnswer);
    QFETCH(bool, reported);

    HeldWebServer held;
    QVERIFY(held.listen());
    RestRequest::setHost(held.hostAndPort());
    BottomWidget bar;
    BeautyGirlInfo photo;
    photo.setUserName(QStringLiteral("g10007"));
    bar.fill(photo);
    auto* button = bar.findChild<QToolButton*>(QStringLiteral("tb_addconcern"));
    QVERIFY(button->isEnabled());
    const QString look = concernLook(button);
    QSignalSpy concern(&bar, &BottomWidget::addConcernSig);

    button->click();
    // The follow waits at the server, and the window goes on meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(held.held(), 1, kWaitMs);
    QVERIFY(held.requestLines().at(0).contains("/profile/concernadd"));
    QVERIFY(held.requestLines().at(0).contains("targetUserID=10007"));
    expectTicks();
    QVERIFY(button->isEnabled());
    QCOMPARE(concernLook(button), look);
    // A second click while it waits asks nothing more.
    button->click();
    expectTicks();
    QCOMPARE(held.requestLines().size(), 1);

    held.answerHeld(followStatus, followAnswer);
    if (!followed) {
        QTRY_VERIFY_WITH_TIMEOUT(!bar.isFollowing(), kWaitMs);
        expectTicks();
        // Nothing new: the button as it was, no card asked for, nothing reported.
        QVERIFY(button->isEnabled());
        QCOMPARE(concernLook(button), look);
        QCOMPARE(held.requestLines().size(), 1);
        QCOMPARE(concern.size(), 0);
        return;
    }

    // Followed: the button shows it at once; her card is asked for next.
    QTRY_COMPARE_WITH_TIMEOUT(concernLook(button), kConcerned, kWaitMs);
    QVERIFY(!button->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(held.held(), 1, kWaitMs);
    QCOMPARE(held.requestLines().size(), 2);
    QVERIFY(held.requestLines().at(1).contains("/profile/getucard"));
    QVERIFY(held.requestLines().at(1).contains("userID=10007"));
    expectTicks();
    QCOMPARE(concern.size(), 0);

    // The answer leaves with this thread's event loop: no blocking wait here.
    held.answerHeld(cardStatus, cardAnswer);
    QTRY_VERIFY_WITH_TIMEOUT(!bar.isFollowing(), kWaitMs);
    QCOMPARE(concern.size(), reported ? 1 : 0);
    if (reported) {
        const auto* card = concern.at(0).at(0).value<UserCardInfo*>();
        QCOMPARE(card->userId(), 10007);
        QCOMPARE(card->nickName(), QStringLiteral("林小雅"));
        QCOMPARE(card->numFans(), 7);
    }
    QCOMPARE(concernLook(button), kConcerned);
}

QTEST_MAIN(TestBottomBar)
#include "tst_bottombar.moc"
