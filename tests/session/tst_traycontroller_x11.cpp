// The tray icon in a real tray: trayer is the tray host on the test's X server, and the
// pointer is driven with xdotool as a user's would be.

#include "facemanager.h"
#include "isolatedhome.h"
#include "traycontroller.h"
#include "trayhost.h"
#include "traytest.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <set>

using TrayTest::imageOf;
using TrayTest::smallestOf;

namespace {
constexpr int kWaitMs = 20000; // a bound for waits, never a timing check
} // namespace

class TestTrayControllerX11 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void iconSitsInTheTrayWithItsMenu();
    void doubleClickOpensSmallerSenderAndBlinkGoesOn();

private:
    IsolatedHome m_home;
    TrayHost m_trayHost;
};

void TestTrayControllerX11::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY2(m_trayHost.start(), qPrintable(m_trayHost.lastError()));
}

void TestTrayControllerX11::cleanupTestCase()
{
    m_trayHost.stop();
}

void TestTrayControllerX11::iconSitsInTheTrayWithItsMenu()
{
    QWidget window;
    TrayController tray(&window);
    QVERIFY(tray.isTrayVisible());
    QTRY_VERIFY_WITH_TIMEOUT(TrayHost::iconWindow(), kWaitMs);

    // A right click on the icon in the tray opens the menu with the eight entries.
    QVERIFY(TrayHost::openMenu(tray.menu()));
    QStringList texts;
    const QList<QAction*> entries = tray.entries();
    for (const QAction* action : entries)
        texts.append(action->text());
    QCOMPARE(texts, QStringList({QStringLiteral("打开个人中心"), QStringLiteral("始终在前"),
                                 QStringLiteral("设置"), QStringLiteral("意见反馈"),
                                 QStringLiteral("切换用户"), QStringLiteral("版本升级"),
                                 QStringLiteral("关于"), QStringLiteral("退出")}));
    for (const QAction* action : entries)
        QVERIFY2(!tray.menu()->actionGeometry(const_cast<QAction*>(action)).isEmpty(),
                 qPrintable(action->text()));
    tray.menu()->hide();
}

void TestTrayControllerX11::doubleClickOpensSmallerSenderAndBlinkGoesOn()
{
    constexpr qint64 kSmaller = 4;
    constexpr qint64 kLarger = 90000000009;
    QImage larger(16, 16, QImage::Format_ARGB32);
    larger.fill(Qt::cyan);
    QVERIFY(FaceManager::instance()->saveImage(larger, QString::number(kLarger), "PNG"));

    QWidget window;
    TrayController tray(&window);
    std::set<qint64> waiting = {kLarger, kSmaller};
    tray.setWaitingSender(smallestOf(waiting));
    // The window opens the chat and so reads that sender's messages.
    QList<qint64> opened;
    connect(&tray, &TrayController::openWaitingChatSig, this, [&](qint64 sender) {
        opened.append(sender);
        waiting.erase(sender);
    });
    tray.startBlinkSlot();
    QTRY_VERIFY_WITH_TIMEOUT(TrayHost::iconWindow(), kWaitMs);

    QVERIFY(TrayHost::clickIcon(QStringLiteral("1"), 2));
    QTRY_COMPARE_WITH_TIMEOUT(opened, QList<qint64>{kSmaller}, kWaitMs);
    QVERIFY(tray.isBlinking());
    QTRY_COMPARE_WITH_TIMEOUT(imageOf(tray.trayIcon()->icon()),
                              imageOf(QIcon(QPixmap::fromImage(larger))), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(tray.trayIcon()->icon().isNull(), kWaitMs);
    QVERIFY(tray.isBlinking());
}

QTEST_MAIN(TestTrayControllerX11)
#include "tst_traycontroller_x11.moc"
