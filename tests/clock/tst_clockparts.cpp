// The clock's parts that need neither the service nor a display: the schedule choice, the
// countdown, the dragged base, the bottom bar and the bounded girls folder.
#include "basewidget.h"
#include "beautygirlinfo.h"
#include "bottomwidget.h"
#include "desktop.h"
#include "faketimesource.h"
#include "girlsfolder.h"
#include "photopick.h"
#include "skin.h"
#include "timewidget.h"

#include <QApplication>
#include <QBitmap>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <limits>

using SeriesNames = QList<QPair<int, QString>>;

// Data-driven checks of the schedule choice, countdown text, server offset, window drag, bottom
// bar, concern button look, homepage opening and folder pruning. Each check runs without the
// service, and most run without a display.
class TestClockParts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void choose_data();
    void choose();
    void seriesForLocation_data();
    void seriesForLocation();

    void countdown_data();
    void countdown();
    void serverTimeOffset_data();
    void serverTimeOffset();
    void stoppedCountdownStaysEmpty();
    void countdownIsAQuarterDisc();

    void dragOnlyWithTheLeftButton();

    void bottomBarSignedOut();
    void bottomBarFill();
    void userIdOf_data();
    void userIdOf();
    void concernStatus_data();
    void concernStatus();
    void homepageOnlyHttp_data();
    void homepageOnlyHttp();

    void girlsFolderKeepsTheRecent();
};

// Columns: times is the schedule as "hh:mm", current is the index already shown (-1 for none), now
// is the current minute, windowStart is where the day's window begins, and drop and show are the
// expected indices, -1 meaning none.
void TestClockParts::choose_data()
{
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("windowStart");
    QTest::addColumn<int>("drop");
    QTest::addColumn<int>("show");

    // One minute before the noon rows' "now", so 12:00 and later entries are in the window rather
    // than stale.
    const QString ws = QStringLiteral("11:59");
    QTest::newRow("stale head: one goes per tick")
        << QStringList{"11:58", "11:59", "12:00"} << -1 << "12:00"
        << "11:58" << 0 << 2;
    QTest::newRow("entry of the current minute")
        << QStringList{"12:00", "12:01"} << -1 << "12:00" << ws << -1 << 0;
    QTest::newRow("current minute chosen once")
        << QStringList{"12:00", "12:01"} << 0 << "12:00" << ws << -1 << -1;
    QTest::newRow("minute turn: old goes, new shows in the same tick")
        << QStringList{"12:00", "12:01"} << 0 << "12:01" << ws << 0 << 1;
    QTest::newRow("same minute twice: the first shows")
        << QStringList{"12:00", "12:00", "12:01"} << -1 << "12:00" << ws << -1 << 0;
    QTest::newRow("same minute twice: the second never")
        << QStringList{"12:00", "12:00", "12:01"} << 0 << "12:00" << ws << -1 << -1;
    QTest::newRow("same minute twice: both stale later")
        << QStringList{"12:00", "12:00", "12:01"} << 0 << "12:01" << ws << 0 << 2;
    QTest::newRow("same minute twice: the second as head is stale")
        << QStringList{"12:00", "12:01"} << 1 << "12:01" << ws << 0 << -1;
    QTest::newRow("future head waits")
        << QStringList{"12:05", "12:06"} << -1 << "12:00" << ws << -1 << -1;
    QTest::newRow("empty list") << QStringList{} << -1 << "12:00" << ws << -1 << -1;
    // With the window starting at 23:58, "00:00" and later sort after 23:59 instead of being
    // stale. So at 23:59 index 0 shows and the midnight entries wait.
    QTest::newRow("day's end: after midnight waits")
        << QStringList{"23:59", "00:00", "00:01"} << -1 << "23:59"
        << "23:58" << -1 << 0;
    QTest::newRow("day's end: midnight shows")
        << QStringList{"23:59", "00:00", "00:01"} << 0 << "00:00"
        << "23:58" << 0 << 1;
    QTest::newRow("day's end: after midnight keeps waiting")
        << QStringList{"00:00", "00:01", "00:02"} << 0 << "00:00"
        << "23:58" << -1 << -1;
    // "noon" parses as no time, so it is dropped as stale while 12:00 at index 1 shows in the same
    // tick.
    QTest::newRow("not a time is stale")
        << QStringList{"noon", "12:00"} << -1 << "12:00" << ws << 0 << 1;
}

void TestClockParts::choose()
{
    QFETCH(QStringList, times);
    QFETCH(int, current);
    QFETCH(QString, now);
    QFETCH(QString, windowStart);
    const PhotoPick::Choice choice = PhotoPick::choose(times, current, now, windowStart);
    QTEST(choice.drop, "drop");
    QTEST(choice.show, "show");
}

// Expected: the id whose name occurs in the location text. With no match or an empty location it
// falls back to the first id. When two match, the one later in the list wins (广州, id 3, over 北京,
// id 1). An empty list gives -1.
void TestClockParts::seriesForLocation_data()
{
    QTest::addColumn<SeriesNames>("series");
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("id");

    const SeriesNames cities{{1, "北京"}, {2, "上海"}, {3, "广州"}};
    QTest::newRow("the user's city") << cities << "中国,上海市" << 2;
    QTest::newRow("no match: the first") << cities << "中国,拉萨市" << 1;
    QTest::newRow("no location: the first") << cities << QString() << 1;
    QTest::newRow("two matches: the last") << cities << "广州 北京" << 3;
    QTest::newRow("no series") << SeriesNames{} << "中国,北京市" << -1;
}

void TestClockParts::seriesForLocation()
{
    QFETCH(SeriesNames, series);
    QFETCH(QString, location);
    QTEST(PhotoPick::seriesForLocation(series, location), "id");
}

// The text is 60 minus the server's second, two digits wide, e.g. 12:00:30 shifted by 29 is
// 12:00:59, giving "01". A shift of -30 lands on 12:00:00, giving "60", and 23:59:59 plus 1 wraps
// to 00:00:00, giving "60".
void TestClockParts::countdown_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<qint64>("timeSpan");
    QTest::addColumn<QString>("text");

    QTest::newRow("minute start") << QTime(12, 0, 0) << qint64(0) << "60";
    QTest::newRow("last second") << QTime(12, 0, 59) << qint64(0) << "01";
    QTest::newRow("padded") << QTime(12, 0, 51) << qint64(0) << "09";
    QTest::newRow("server ahead") << QTime(12, 0, 30) << qint64(29) << "01";
    QTest::newRow("server behind") << QTime(12, 0, 30) << qint64(-30) << "60";
    QTest::newRow("server past midnight") << QTime(23, 59, 59) << qint64(1) << "60";
    // 2^31 = 35791394 minutes and 8 seconds; wrapped to 32 bits it would be 8 seconds back.
    QTest::newRow("server 2^31 s ahead") << QTime(12, 0, 0) << (qint64(1) << 31) << "52";
}

// The widget reads time only through the fake source, so the result is fixed by the row.
// timeoutSlot is called directly instead of waiting on a timer, after setRunning(true), because a
// stopped countdown keeps its text empty.
void TestClockParts::countdown()
{
    QFETCH(QTime, time);
    QFETCH(qint64, timeSpan);
    FakeTimeSource clock(QDateTime(QDate(2024, 5, 1), time));
    clock.setTimeSpan(timeSpan);
    TimeWidget countdown(nullptr, &clock);
    countdown.setRunning(true);
    countdown.timeoutSlot();
    QTEST(countdown.text(), "text");
}

// The expected offset is server seconds minus the local 12:00:00 UTC. Answers outside the years
// 1970 to 9999 are refused and leave the earlier offset. The /1000 extremes are the largest
// magnitudes whose count in milliseconds still fits in qint64.
void TestClockParts::serverTimeOffset_data()
{
    QTest::addColumn<qint64>("serverSeconds");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<qint64>("timeSpan");

    // Computed in UTC, like the source built in serverTimeOffset, so the expected offsets do not
    // depend on the machine's time zone.
    const qint64 local = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC).toSecsSinceEpoch();
    const qint64 before = 77; // the offset in place before the server's answer
    QTest::newRow("an hour ahead") << local + 3600 << true << qint64(3600);
    QTest::newRow("in step") << local << true << qint64(0);
    QTest::newRow("2^31 s ahead") << local + (qint64(1) << 31) << true << (qint64(1) << 31);
    QTest::newRow("a year behind") << local - 366 * 86400 << true << qint64(-366 * 86400);
    QTest::newRow("last second of 9999")
        << qint64(253402300799) << true << qint64(253402300799) - local;
    QTest::newRow("year 10000") << qint64(253402300800) << false << before;
    QTest::newRow("before 1970") << qint64(-1) << false << before;
    QTest::newRow("largest answer") << std::numeric_limits<qint64>::max() / 1000 << false << before;
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min() / 1000 << false << before;
}

void TestClockParts::serverTimeOffset()
{
    QFETCH(qint64, serverSeconds);
    QFETCH(bool, applied);
    QFETCH(qint64, timeSpan);
    FakeTimeSource clock(QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC));
    // A nonzero offset beforehand, so a refused answer (offset stays 77) can be told apart from
    // one applied as zero.
    clock.setTimeSpan(77);
    QCOMPARE(clock.setServerTime(serverSeconds), applied);
    QCOMPARE(clock.timeSpan(), timeSpan);
    // What the photos and the countdown go by: the server's own second, or the old offset.
    QCOMPARE(clock.serverNow().toSecsSinceEpoch(),
             applied ? serverSeconds : clock.now().toSecsSinceEpoch() + 77);
}

// Second 10 leaves 50 seconds in the minute, hence "50".
void TestClockParts::stoppedCountdownStaysEmpty()
{
    FakeTimeSource clock(QDateTime(QDate(2024, 5, 1), QTime(8, 30, 10)));
    TimeWidget countdown(nullptr, &clock);
    countdown.setRunning(true);
    countdown.timeoutSlot();
    QCOMPARE(countdown.text(), QStringLiteral("50"));
    countdown.setRunning(false);
    // Stopping clears the text at once, and a later tick does not fill it again.
    QVERIFY(countdown.text().isEmpty());
    countdown.timeoutSlot();
    QVERIFY(countdown.text().isEmpty());
}

// The mask is a disc around the top-left corner. (20,20) is 28.3 from that corner and inside,
// while (30,30) at 42.4 and (40,2) at 40.05 are outside, so the radius lies between 28.3 and 40.
void TestClockParts::countdownIsAQuarterDisc()
{
    TimeWidget countdown;
    countdown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&countdown));
    countdown.repaint();
    QCOMPARE(countdown.size(), QSize(42, 36));
    const QRegion shape = countdown.mask();
    QVERIFY(shape.contains(QPoint(1, 1)));
    QVERIFY(shape.contains(QPoint(20, 20)));
    QVERIFY(!shape.contains(QPoint(40, 2)));  // beyond the radius along the top
    QVERIFY(!shape.contains(QPoint(30, 30))); // the far corner
}

namespace {
// Sends the event synchronously. On release the held buttons are NoButton, since the released
// button is no longer down. The local position is mapped from the global one, so it matches
// wherever the window was placed.
void sendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, const QPoint& global)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
} // namespace

// A move with no button, and a right-button drag, leave the window in place. A left press at
// (150,150) ending at (190,160) moves it by (40,10): the last point minus the press. Moves after
// release change nothing.
void TestClockParts::dragOnlyWithTheLeftButton()
{
    BaseWidget w;
    QCOMPARE(w.size(), QSize(360, 600));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    w.move(100, 100);
    w.show();
    const QPoint start = w.pos();

    sendMouse(&w, QEvent::MouseMove, Qt::NoButton, QPoint(300, 300));
    QCOMPARE(w.pos(), start);

    sendMouse(&w, QEvent::MouseButtonPress, Qt::RightButton, QPoint(150, 150));
    sendMouse(&w, QEvent::MouseMove, Qt::RightButton, QPoint(170, 160));
    QCOMPARE(w.pos(), start);
    sendMouse(&w, QEvent::MouseButtonRelease, Qt::RightButton, QPoint(170, 160));

    sendMouse(&w, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(150, 150));
    sendMouse(&w, QEvent::MouseMove, Qt::LeftButton, QPoint(180, 170));
    sendMouse(&w, QEvent::MouseMove, Qt::LeftButton, QPoint(190, 160));
    QCOMPARE(w.pos(), start + QPoint(40, 10));
    sendMouse(&w, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(190, 160));
    sendMouse(&w, QEvent::MouseMove, Qt::NoButton, QPoint(400, 400));
    QCOMPARE(w.pos(), start + QPoint(40, 10));
}

// Signed out, only the invitation shows. Each of the four named children must exist, since
// findChild's result is used without a check.
void TestClockParts::bottomBarSignedOut()
{
    BottomWidget bar;
    bar.show();
    auto* invitation = bar.findChild<QLabel*>(QStringLiteral("lbl_logininfo"));
    QVERIFY(invitation && invitation->isVisible());
    QCOMPARE(invitation->text(), QStringLiteral("想认识她吗？请登录......"));
    for (const char* name : {"infowidget", "tb_addconcern", "tb_sendmsg", "tb_homepage"})
        QVERIFY2(!bar.findChild<QWidget*>(QLatin1String(name))->isVisible(), name);
}

// fill hides the invitation and shows the info. The place line is "摄于：" followed by city and
// address joined by a space. The user id comes from the user name, "g10007" giving 10007.
void TestClockParts::bottomBarFill()
{
    BottomWidget bar;
    bar.show();
    BeautyGirlInfo photo;
    photo.setNickName(QStringLiteral("<b>林小雅</b>"));
    photo.setUserName(QStringLiteral("g10007"));
    photo.setTakeCity(QStringLiteral("北京"));
    photo.setTakeAddress(QStringLiteral("后海"));
    photo.setSpaceUrl(QStringLiteral("http://127.0.0.1:1/u/bj01"));
    bar.fill(photo);

    QVERIFY(!bar.findChild<QLabel*>(QStringLiteral("lbl_logininfo"))->isVisible());
    QVERIFY(bar.findChild<QWidget*>(QStringLiteral("infowidget"))->isVisible());
    auto* user = bar.findChild<QLabel*>(QStringLiteral("lbl_user"));
    QCOMPARE(user->text(), QStringLiteral("<b>林小雅</b>"));
    // The service's text is never markup.
    QCOMPARE(user->textFormat(), Qt::PlainText);
    QCOMPARE(bar.findChild<QLabel*>(QStringLiteral("lbl_personinfo"))->text(),
             QStringLiteral("摄于：北京 后海"));
    QCOMPARE(bar.userId(), qint64(10007));
    QCOMPARE(bar.homepage(), QStringLiteral("http://127.0.0.1:1/u/bj01"));
}

// The first character is dropped and the rest read as a number: "g" leaves nothing and "gx1"
// leaves "x1", both giving 0. 9000000000 needs more than 32 bits.
void TestClockParts::userIdOf_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<qint64>("id");
    QTest::newRow("letter and digits") << "g10007" << qint64(10007);
    QTest::newRow("one character") << "g" << qint64(0);
    QTest::newRow("beyond 32 bits") << "g9000000000" << qint64(9000000000);
    QTest::newRow("not a number") << "gx1" << qint64(0);
}

void TestClockParts::userIdOf()
{
    QFETCH(QString, userName);
    QTEST(BottomWidget::userIdOf(userName), "id");
}

// Each status sets the button's enabled state, its "concern" property that the style sheet selects
// on, and so its picture. Status 3 looks like 1. An unknown status leaves the property unset and
// the default picture.
void TestClockParts::concernStatus_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("look");
    QTest::addColumn<QString>("picture");
    QTest::newRow("0 not following") << "0" << true << "follow"
                                     << "clock-concern.png";
    QTest::newRow("1 following") << "1" << false << "following"
                                 << "clock-concerned.png";
    QTest::newRow("2 both") << "2" << true << "mutual"
                            << "clock-concern-both.png";
    QTest::newRow("3 own") << "3" << false << "following"
                           << "clock-concerned.png";
    QTest::newRow("other: look unchanged") << "7" << true << ""
                                           << "";
}

void TestClockParts::concernStatus()
{
    QFETCH(QString, status);
    QFETCH(bool, enabled);
    QFETCH(QString, look);
    QFETCH(QString, picture);
    // The bar under the big clock's own rules, as it lives in that window.
    BottomWidget bar;
    Skin::apply(&bar, Skin::Sheet::BigClock);
    auto* button = bar.findChild<QToolButton*>(QStringLiteral("tb_addconcern"));
    // Disabled first, so statuses that enable the button (0, 2 and the unknown 7) can be seen to
    // do so.
    button->setEnabled(false);
    bar.fillConcernStatus(status);
    QCOMPARE(button->isEnabled(), enabled);
    QCOMPARE(button->property("concern").toString(), look);

    // Drawn exactly as the same button given the state's picture in a sheet of its own.
    BottomWidget reference;
    Skin::apply(&reference, Skin::Sheet::BigClock);
    auto* expected = reference.findChild<QToolButton*>(QStringLiteral("tb_addconcern"));
    expected->setEnabled(enabled);
    if (!picture.isEmpty())
        expected->setStyleSheet(QStringLiteral("border-image: url(:/images/%1);").arg(picture));
    for (QWidget* widget : {static_cast<QWidget*>(&bar), static_cast<QWidget*>(&reference)}) {
        // Same size and polished, so both sheets apply before the grabs; the button comes out
        // 84×26.
        widget->resize(646, 60);
        widget->ensurePolished();
    }
    const QImage drawn = button->grab().toImage();
    QCOMPARE(drawn.size(), QSize(84, 26));
    QCOMPARE(drawn, expected->grab().toImage());
}

// Only http and https reach the opener; file, javascript and empty URLs are never handed over.
void TestClockParts::homepageOnlyHttp_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("http") << "http://127.0.0.1:18090/u/bj01" << true;
    QTest::newRow("https") << "https://example.invalid/u/bj01" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("empty") << "" << false;
}

void TestClockParts::homepageOnlyHttp()
{
    QFETCH(QString, url);
    QFETCH(bool, opened);
    QList<QUrl> handed;
    // The opener only records, so no browser starts.
    Desktop::setUrlOpener([&handed](const QUrl& u) {
        handed.append(u);
        return true;
    });
    BottomWidget bar;
    BeautyGirlInfo photo;
    photo.setUserName(QStringLiteral("g1"));
    photo.setSpaceUrl(url);
    bar.fill(photo);
    QTest::mouseClick(bar.findChild<QToolButton*>(QStringLiteral("tb_homepage")), Qt::LeftButton);
    // Reset before the comparisons, since a failing QCOMPARE returns early and would otherwise
    // leave an opener holding a reference to the local list.
    Desktop::setUrlOpener({});
    QCOMPARE(handed.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(handed.first(), QUrl(url));
}

// Thirty files, one minute apart from a day ago, with a keep limit of 24 and "1000" kept by name.
// 30 minus 24 minus 1 gives 5 removed: 1001 to 1005. The kept name does not count toward the 24,
// so the second prune over 25 files removes nothing.
void TestClockParts::girlsFolderKeepsTheRecent()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < 30; ++i) {
        QFile file(dir.filePath(QString::number(1000 + i)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush(); // a later flush would set the time anew
        // 1000 is the oldest, 1029 the newest.
        QVERIFY(file.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime));
    }
    // The current photo is the oldest file here and stays all the same.
    const int removed = GirlsFolder::prune(dir.path(), 24, {QStringLiteral("1000")});
    QCOMPARE(removed, 5);
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    left.sort();
    QStringList expected{QStringLiteral("1000")};
    for (int i = 6; i < 30; ++i)
        expected.append(QString::number(1000 + i));
    QCOMPARE(left, expected);
    QCOMPARE(GirlsFolder::prune(dir.path(), 24, {QStringLiteral("1000")}), 0);
}

QTEST_MAIN(TestClockParts)
#include "tst_clockparts.moc"
