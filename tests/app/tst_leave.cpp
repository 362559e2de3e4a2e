// Leaving without asking, as the end of the desktop session does: whatever the tray and the
// close rule, with a chat window open, nothing is asked and everything goes.

#include "chatmanager.h"
#include "chatwidget.h"
#include "companion.h"
#include "companionstandin.h"
#include "config.h"
#include "isolatedhome.h"
#include "mainwidget.h"
#include "modalcatcher.h"
#include "personinfo.h"
#include "refusedport.h"
#include "restrequest.h"
#include "servicesettings.h"
#include "testsession.h"
#include "traycontroller.h"
#include "wallpaperstandin.h"
#include "webtask.h"

#include <QPointer>
#include <QtTest>

namespace {
constexpr int kWaitMs = 20000; // a bound for waits, never a timing check
} // namespace

class TestLeave : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void leavesWithoutAsking_data();
    void leavesWithoutAsking();

private:
    IsolatedHome m_home;
    WallpaperStandIn m_wallpaper{m_home.filePath(QStringLiteral("tools"))};
    // Nothing the window asks the web reaches anyone.
    RefusedPort m_refused;
};

void TestLeave::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(m_wallpaper.isValid());
    RestRequest::setHost(m_refused.host());
    Companion::setDefaultFolder(m_home.filePath(QStringLiteral("companion")));
    QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("companion"))));
}

void TestLeave::cleanupTestCase()
{
    WebTask::waitForIdle();
    ChatManager::cleanup();
    TestSession::resetSingletons();
    Companion::setDefaultFolder(QString());
    RestRequest::setHost(QString());
}

void TestLeave::leavesWithoutAsking_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("closeHide");
    QTest::newRow("closed to the tray") << true << true;
    QTest::newRow("no tray, close leaves") << false << false;
}

void TestLeave::leavesWithoutAsking()
{
    QFETCH(bool, tray);
    QFETCH(bool, closeHide);
    const QString companion = Companion().programPath();
    QVERIFY(CompanionStandIn::write(companion));
    QFile::remove(CompanionStandIn::recordPath(companion, QStringLiteral("stop")));

    int quits = 0;
    MainWidget window;
    window.tray()->setTrayCheck([tray] { return tray; });
    window.program()->setQuitFunction([&quits] { ++quits; });
    window.setSoundPlayer([] {});
    Config::instance()->setCloseHide(closeHide);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (tray)
        window.close();
    QCOMPARE(window.isVisible(), !tray);

    PersonInfo person;
    person.setUserId(2);
    person.setNickName(QStringLiteral("小周"));
    QPointer<ChatWidget> chat = ChatManager::instance()->openChat(person);
    QVERIFY(QTest::qWaitForWindowExposed(chat));

    // "有聊天窗口未关闭，确定退出？" would be a message box: none may come.
    ModalCatcher boxes("MyMessageBox");
    window.leaveWithoutAsking();
    QVERIFY(window.program()->isLeaving());
    QVERIFY(!window.isVisible());
    QVERIFY(!window.tray()->trayIcon()->isVisible());
    QVERIFY(ChatManager::instance()->chatWidgets().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(chat.isNull(), kWaitMs);
    // Asked again while leaving (a second signal): nothing more happens.
    window.leaveWithoutAsking();
    QTRY_COMPARE_WITH_TIMEOUT(quits, 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(CompanionStandIn::record(companion, QStringLiteral("stop")),
                              QByteArray("stop\n") + applicationKey().toUtf8() + '\n', kWaitMs);
    QCOMPARE(boxes.seen(), QStringList());
}

QTEST_MAIN(TestLeave)
#include "tst_leave.moc"
