/*
 * Shows each pop-up and the framed window with the skin stylesheet applied to the whole
 * application, then captures the screen area each covers through Screenshot::take. initTestCase
 * loads the skin from the resources before any widget is built. Tests that move the work area set
 * it before showing and reset it at the end, and cleanupTestCase resets it again. Most tests only
 * check that each window was exposed and the picture taken; notifyWidget also checks that its
 * labels lie inside the pop-up, and framedWindow waits for the window's mask.
 */
#include "desktop.h"
#include "facemanager.h"
#include "infowidget.h"
#include "isolatedhome.h"
#include "maskwidget.h"
#include "notifywidget.h"
#include "onlinewidget.h"
#include "screenshot.h"
#include "userinfo.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTest>

#include <memory>

// The pop-ups and the framed window as the program shows them: with the skin, on a real X
// server, shaped by their masks. VEREDOD_SHOTS names a folder to keep pictures of them in.
class TestPopupsLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void notifyWidget();
    void onlineWidget();
    void tipWindow();
    void framedWindow_data();
    void framedWindow();

private:
    // A picture of the screen where the window stands, as the user sees it.
    QImage shot(QWidget* window, const QString& name);

    std::unique_ptr<IsolatedHome> m_home;
};

void TestPopupsLook::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    FaceManager::cleanup();
    QFile skin(QStringLiteral(":/images/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

void TestPopupsLook::cleanupTestCase()
{
    Desktop::setWorkArea(QRect());
    FaceManager::cleanup();
    UserInfo::cleanup();
    m_home.reset();
}

// Uses the frame geometry, so window edges drawn by the frame are in the picture, taken from the
// screen the window stands on.
QImage TestPopupsLook::shot(QWidget* window, const QString& name)
{
    return Screenshot::take(window->screen(), window->frameGeometry(), name);
}

void TestPopupsLook::notifyWidget()
{
    NotifyWidget popup;
    popup.setNotices({{1, 3}, {8, 1}});
    popup.move(200, 150);
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    const QImage image = shot(&popup, QStringLiteral("notify"));
    QVERIFY(!image.isNull());
    // Two rows under the title bar, all inside the pop-up.
    const auto labels = popup.findChildren<QLabel*>();
    // Each label's geometry is relative to its parent, so it is moved by the parent's offset
    // inside the pop-up before the containment check.
    for (const QLabel* label : labels)
        QVERIFY(popup.rect().contains(
            label->geometry().translated(label->parentWidget()->mapTo(&popup, QPoint(0, 0)))));
}

void TestPopupsLook::onlineWidget()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // A 40-pixel panel at the bottom.
    Desktop::setWorkArea(screen.adjusted(0, 0, 0, -40));
    OnlineWidget reminder;
    PersonInfo person;
    person.setUserId(5);
    person.setNickName(QStringLiteral("小红"));
    person.setGender(2);
    reminder.setPerson(&person);
    reminder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reminder));
    // Jumps to the end of the slide; the QTRY below waits for the geometry to land on shownRect.
    reminder.animation()->setCurrentTime(OnlineWidget::kSlideMs);
    QTRY_COMPARE(reminder.geometry(), reminder.shownRect());
    shot(&reminder, QStringLiteral("online"));
    Desktop::setWorkArea(QRect());
}

void TestPopupsLook::tipWindow()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Desktop::setWorkArea(screen.adjusted(0, 0, 0, -40));
    InfoWidget tip;
    tip.setNotices({{2, 1}, {3, 12}, {13, 4}});
    tip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tip));
    // The tip's corner must sit on the work area's bottom-right, above the 40-pixel panel, before
    // the picture is taken.
    QTRY_COMPARE(tip.frameGeometry().bottomRight(), Desktop::workArea().bottomRight());
    shot(&tip, QStringLiteral("tip"));
    Desktop::setWorkArea(QRect());
}

void TestPopupsLook::framedWindow_data()
{
    QTest::addColumn<bool>("main");
    QTest::newRow("contact") << false;
    QTest::newRow("main") << true;
}

void TestPopupsLook::framedWindow()
{
    QFETCH(bool, main);

    QPixmap face(60, 60);
    face.fill(QColor(0xFF, 0xB3, 0x47));
    // Saves a face for user 9; both modes show user 9, the main mode through UserInfo and the
    // contact mode through PersonInfo.
    QVERIFY(FaceManager::instance()->savePicture(face, QStringLiteral("9"), "PNG"));

    MaskWidget window;
    window.setMainMode(main);
    if (main) {
        window.setTitleButtons(5);
        UserInfo::instance()->setUserid(9);
        UserInfo::instance()->setRealName(QStringLiteral("王小明"));
        UserInfo::instance()->setCityAddr(QStringLiteral("北京"));
        window.setLoginState(true);
        window.findChild<QWidget*>(QStringLiteral("btn_remind"))->show();
        window.findChild<QWidget*>(QStringLiteral("btn_sound"))->show();
    } else {
        PersonInfo person;
        person.setUserId(9);
        person.setNickName(QStringLiteral("小红"));
        person.setLatestStatus(QStringLiteral("今天去西湖边散步，看到了很多美丽的荷花，"
                                              "心情特别好，晚上还吃了一顿好吃的杭帮菜。"));
        person.setOnline(false);
        window.setPerson(person);
    }
    window.resize(main ? 300 : 420, 300);
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Waits until the window's mask is set, so the picture shows the window's shape.
    QTRY_VERIFY(!window.mask().isEmpty());
    shot(&window, main ? QStringLiteral("frame-main") : QStringLiteral("frame-contact"));
}

QTEST_MAIN(TestPopupsLook)
#include "tst_popups_look.moc"
