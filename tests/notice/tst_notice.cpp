/*
 * Tests the notice pop-ups: NotifyWidget and InfoWidget build one form row per notice kind from a
 * kind-to-count map, and OnlineWidget is a reminder that slides in, waits, slides back and closes.
 * Each test starts from init, which installs a URL opener that only records URLs and sets a fixed
 * work area. cleanup removes both again. initTestCase sets the site and space URLs that every
 * expected link target is built from. Reminders read time from a clock the test owns, so each
 * phase deadline is reached by moving a variable and calling timeoutSlot, or by waiting for the
 * phase timer.
 */
#include "desktop.h"
#include "facemanager.h"
#include "infowidget.h"
#include "isolatedhome.h"
#include "mylabel.h"
#include "noticedetail.h"
#include "notifywidget.h"
#include "onlinewidget.h"
#include "servicesettings.h"

#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

// Set as the current site URL in initTestCase; expected targets append a path to it, and kind 4
// appends one to kSpace instead.
const QString kSite = QStringLiteral("http://127.0.0.1:18090/site");
const QString kSpace = QStringLiteral("http://127.0.0.1:18090/space");

// One form row as rows_data expects it: the label text, the button text, and the URL a click on
// the button should open.
struct Row
{
    QString label;
    QString link;
    QString target; // empty: the button opens nothing
};

// Reads the NoticeDetail's QFormLayout row by row. The holder must contain a NoticeDetail whose
// layout is a QFormLayout with a QLabel and a QPushButton in every row, since each pointer is used
// without a check.
QList<Row> rowsOf(QWidget* holder)
{
    auto* detail = holder->findChild<NoticeDetail*>();
    auto* form = qobject_cast<QFormLayout*>(detail->layout());
    QList<Row> rows;
    for (int i = 0; i < form->rowCount(); ++i) {
        auto* label = qobject_cast<QLabel*>(form->itemAt(i, QFormLayout::LabelRole)->widget());
        auto* button =
            qobject_cast<QPushButton*>(form->itemAt(i, QFormLayout::FieldRole)->widget());
        // The target cannot be read from the widget, so it stays empty; rows() checks it by
        // clicking the button instead.
        rows.append({label->text(), button->text(), QString()});
    }
    return rows;
}

// Same lookup as rowsOf, for one row's button; row must be below the form's rowCount.
QPushButton* buttonOfRow(QWidget* holder, int row)
{
    auto* form = qobject_cast<QFormLayout*>(holder->findChild<NoticeDetail*>()->layout());
    return qobject_cast<QPushButton*>(form->itemAt(row, QFormLayout::FieldRole)->widget());
}

using NoticeMap = QMap<int, int>;

} // namespace

// Lets QTest::addColumn and QFETCH hold these list types in data rows.
Q_DECLARE_METATYPE(QList<Row>)
Q_DECLARE_METATYPE(QList<NoticeMap>)

class TestNotice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void rows_data();
    void rows();
    void mapsReplacePerKind_data();
    void mapsReplacePerKind();
    void manyMapsStayBounded();
    void notifyCloseAndDrag();

    void tipWindow();

    void reminderPlaces();
    void remindersStack_data();
    void remindersStack();
    void reminderPhases();
    void reminderTimerDrivesPhases();
    void reminderClick_data();
    void reminderClick();
    void reminderFace();
    void reminderNameIsText();

private:
    // The widget calls the clock lambda to read *clock, so the variable must outlive the widget;
    // the person is user 4242, 小红, gender 2.
    std::unique_ptr<OnlineWidget> reminder(qint64* clock);

    std::unique_ptr<IsolatedHome> m_home;
    // Every URL the opener installed by init was asked to open, in order; cleared before each
    // click so a comparison sees only that click.
    QStringList m_opened;
    // Its right edge is at 40 + 1200 = 1240 and its bottom edge at 30 + 700 = 730, while
    // bottomRight() is (1239, 729).
    const QRect m_workArea = QRect(40, 30, 1200, 700);
};

void TestNotice::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    // Clears the face cache, so reminderFace starts without any cached face for the contact.
    FaceManager::cleanup();
    // Starts from the defaults and overrides only the two URLs, so every expected link depends on
    // kSite and kSpace alone.
    ServiceSettings settings = ServiceSettings::defaults();
    settings.siteUrl = kSite;
    settings.spaceUrl = kSpace;
    ServiceSettings::setCurrent(settings);
}

void TestNotice::init()
{
    m_opened.clear();
    // Returns true for each URL, so a click counts as opened without starting a browser.
    Desktop::setUrlOpener([this](const QUrl& url) {
        m_opened << url.toString();
        return true;
    });
    // A panel on the left and one at the bottom: the work area is not the screen.
    Desktop::setWorkArea(m_workArea);
}

void TestNotice::cleanup()
{
    // Undoes both overrides from init, so no test function sees another's opener or work area.
    Desktop::setUrlOpener({});
    Desktop::setWorkArea(QRect());
}

void TestNotice::cleanupTestCase()
{
    FaceManager::cleanup();
    m_home.reset();
}

// Each case gives one map and the rows it must produce. In these cases, kinds 1 to 17 make rows,
// in ascending kind order, and kinds outside that range make none.
void TestNotice::rows_data()
{
    QTest::addColumn<NoticeMap>("notices");
    QTest::addColumn<QList<Row>>("expected");

    QTest::newRow("fans and gifts, in kind order")
        << NoticeMap{{8, 1}, {1, 3}}
        << QList<Row>{{QStringLiteral("3位新粉丝，"), QStringLiteral("查看我的粉丝"),
                       kSite + QStringLiteral("/home/friend/fans")},
                      {QStringLiteral("1个新礼物，"), QStringLiteral("查看礼物"),
                       kSite + QStringLiteral("/home/gift/MyReceive")}};
    QTest::newRow("kinds 0, 18 and negative add nothing")
        << NoticeMap{{0, 5}, {18, 2}, {-1, 1}, {1000, 1}} << QList<Row>{};
    // A row with an empty link and target has a button with no text, and a click on it must open
    // nothing.
    QTest::newRow("kind 13 is a count alone")
        << NoticeMap{{13, 2}} << QList<Row>{{QStringLiteral("2"), QString(), QString()}};
    QTest::newRow("kind 16 is a count alone")
        << NoticeMap{{16, 7}} << QList<Row>{{QStringLiteral("7"), QString(), QString()}};
    QTest::newRow("guest book in the personal space")
        << NoticeMap{{4, 2}}
        << QList<Row>{{QStringLiteral("2条新留言，"), QStringLiteral("查看留言"),
                       kSpace + QStringLiteral("/tarvel/guestbook.html")}};
    QTest::newRow("requests keep their fragment")
        << NoticeMap{{9, 1}, {12, 4}}
        << QList<Row>{{QStringLiteral("1条新好友请求，"), QStringLiteral("查看请求"),
                       kSite + QStringLiteral("/home/message/demand#rt=1")},
                      {QStringLiteral("4条专区邀请，"), QStringLiteral("查看邀请"),
                       kSite + QStringLiteral("/home/message/demand#rt=6")}};
    QTest::newRow("last kind") << NoticeMap{{17, 12}}
                               << QList<Row>{{QStringLiteral("12位秀回复，"),
                                              QStringLiteral("查看秀回复"),
                                              kSite + QStringLiteral("/home/message/notice")}};
}

// Compares each shown row with the expected one, checks that its button carries the module
// property "superlink", then clicks it and checks which URL, if any, was opened.
void TestNotice::rows()
{
    QFETCH(NoticeMap, notices);
    QFETCH(QList<Row>, expected);

    NotifyWidget popup;
    popup.setNotices(notices);
    popup.show();

    const QList<Row> shown = rowsOf(&popup);
    QCOMPARE(shown.size(), expected.size());
    for (int i = 0; i < shown.size(); ++i) {
        QCOMPARE(shown.at(i).label, expected.at(i).label);
        QCOMPARE(shown.at(i).link, expected.at(i).link);

        QPushButton* button = buttonOfRow(&popup, i);
        QCOMPARE(button->property("module").toString(), QStringLiteral("superlink"));
        m_opened.clear();
        button->click();
        const QStringList want =
            expected.at(i).target.isEmpty() ? QStringList() : QStringList{expected.at(i).target};
        QCOMPARE(m_opened, want);
    }
}

// Feeds several maps one after another to a single pop-up; labels are the rows left at the end,
// and firstKind is the kind whose page the first row must open.
void TestNotice::mapsReplacePerKind_data()
{
    QTest::addColumn<QList<NoticeMap>>("maps");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<int>("firstKind");

    // The first map gives kinds 2 and 3 (count 5), the second gives kinds 1 and 3 (count 1),
    // leaving kinds 1, 2, 3 with kind 3 showing 1 rather than 5.
    QTest::newRow("a later count replaces the row of its kind")
        << QList<NoticeMap>{{{2, 1}, {3, 5}}, {{1, 2}, {3, 1}}}
        << QStringList{QStringLiteral("2位新粉丝，"), QStringLiteral("1位新好友，"),
                       QStringLiteral("1条新评论，")}
        << 1;
    QTest::newRow("the same map again changes nothing")
        << QList<NoticeMap>{{{8, 4}}, {{8, 4}}, {{8, 4}}}
        << QStringList{QStringLiteral("4个新礼物，")} << 8;
    // Kind 17 arrives first but ends last; its second count, 3, replaces the first, 1.
    QTest::newRow("new kinds take their place in kind order")
        << QList<NoticeMap>{{{17, 1}}, {{1, 9}}, {{9, 2}}, {{17, 3}}}
        << QStringList{QStringLiteral("9位新粉丝，"), QStringLiteral("2条新好友请求，"),
                       QStringLiteral("3位秀回复，")}
        << 1;
    // Kinds 0 and 18 leave no row, so kind 2 is the first and only row.
    QTest::newRow("kinds out of range add nothing")
        << QList<NoticeMap>{{{0, 1}, {18, 2}}, {{2, 1}}}
        << QStringList{QStringLiteral("1位新好友，")} << 2;
}

void TestNotice::mapsReplacePerKind()
{
    QFETCH(QList<NoticeMap>, maps);
    QFETCH(QStringList, labels);
    QFETCH(int, firstKind);

    NotifyWidget popup;
    for (const NoticeMap& map : maps)
        popup.setNotices(map);
    QStringList shown;
    for (const Row& row : rowsOf(&popup))
        shown << row.label;
    QCOMPARE(shown, labels);

    // The first row's link opens its own kind's page.
    m_opened.clear();
    buttonOfRow(&popup, 0)->click();
    // Compares against NoticeDetail::target rather than a literal URL, so the check stays tied to
    // the kind-to-page mapping.
    QCOMPARE(m_opened, QStringList{NoticeDetail::target(firstKind)});
}

void TestNotice::manyMapsStayBounded()
{
    // A server repeating maps of every kind: one row per kind, the newest count, and a
    // pop-up no taller than the screen shows, however many maps came.
    NotifyWidget popup;
    // Taken before showing; the pop-up's height must stay within this bound after all 300 maps.
    const QRect available = popup.screen()->availableGeometry();
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    int widgets = -1;
    for (int i = 1; i <= 300; ++i) {
        NoticeMap map;
        // Kinds 0 to 20 with count i * 1000 + kind, so the last map (i = 300) gives kind 1 the
        // count 300001 and kind 17 the count 300017.
        for (int kind = 0; kind <= 20; ++kind)
            map.insert(kind, i * 1000 + kind);
        popup.setNotices(map);
        // Resizes to the current rows each round, so the final height reflects the rows actually
        // held.
        popup.adjustSize();
        // The widget count after the first map is the baseline; an equal count at the end shows
        // later maps reused rows instead of adding widgets.
        if (widgets < 0)
            widgets = popup.findChildren<QWidget*>().size();
    }
    QCOMPARE(popup.findChildren<QWidget*>().size(), widgets);
    const QList<Row> rows = rowsOf(&popup);
    QCOMPARE(rows.size(), NoticeDetail::kMaxRows);
    QCOMPARE(popup.findChild<NoticeDetail*>()->rowCount(), NoticeDetail::kMaxRows);
    QCOMPARE(rows.constFirst().label, QStringLiteral("300001位新粉丝，"));
    QCOMPARE(rows.constLast().label, QStringLiteral("300017位秀回复，"));
    QVERIFY2(popup.height() <= available.height(), qPrintable(QString::number(popup.height())));
    QVERIFY(popup.maximumHeight() <= available.height());
}

void TestNotice::notifyCloseAndDrag()
{
    NotifyWidget popup;
    // Frameless, so any dragging must be done by the pop-up's own mouse handling; the test below
    // exercises exactly that.
    QVERIFY(popup.windowFlags() & Qt::FramelessWindowHint);
    popup.setNotices({{1, 3}});
    popup.move(300, 200);
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QTRY_COMPARE(popup.pos(), QPoint(300, 200));

    // Dragging works from anywhere in the pop-up, in steps.
    auto* bar = popup.findChild<QWidget*>(QStringLiteral("notifyTitlebar"));
    const QPoint grip = bar->mapTo(&popup, bar->rect().center());
    const QPoint start = popup.mapToGlobal(grip);
    // Sends straight to the pop-up, so its handlers run at once. The local position stays on the
    // grip and only the global position moves.
    auto send = [&](QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(grip), QPointF(global), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&popup, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(10, 5), Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(30, 25), Qt::LeftButton);
    // The two moves of (10, 5) and (30, 25) end at 300 + 30, 200 + 25. The pop-up follows the
    // offset from the press point, not the sum of the steps, which would be (40, 30).
    QTRY_COMPARE(popup.pos(), QPoint(330, 225));
    send(QEvent::MouseButtonRelease, start + QPoint(30, 25), Qt::NoButton);
    // A move after the release, with no button held, must not move the pop-up.
    send(QEvent::MouseMove, start + QPoint(90, 90), Qt::NoButton);
    // Lets any queued move land before checking that the position stayed.
    QCoreApplication::processEvents();
    QCOMPARE(popup.pos(), QPoint(330, 225));

    // Closing only hides: the rows stay for the next map.
    QTest::mouseClick(popup.findChild<QToolButton*>(QStringLiteral("btn_close")), Qt::LeftButton);
    QVERIFY(!popup.isVisible());
    // Kind 1's row was kept while hidden and kind 2 adds a second row, giving 2.
    popup.setNotices({{2, 1}});
    QCOMPARE(rowsOf(&popup).size(), 2);
}

void TestNotice::tipWindow()
{
    // Allocated on the heap with WA_DeleteOnClose; the QPointer shows when closing has deleted it.
    auto* tip = new InfoWidget;
    QPointer<InfoWidget> alive(tip);
    tip->setAttribute(Qt::WA_DeleteOnClose);
    tip->setNotices({{14, 9}, {2, 1}});
    tip->show();
    QVERIFY(QTest::qWaitForWindowExposed(tip));

    QCOMPARE(tip->windowTitle(), QStringLiteral("信息提示"));
    QCOMPARE(tip->titleButtons(), 1);
    auto visible = [&](const char* name) {
        return tip->findChild<QToolButton*>(QLatin1String(name))->isVisible();
    };
    QVERIFY(visible("closeButton"));
    QVERIFY(!visible("minButton"));
    QVERIFY(!visible("maxButton"));
    QVERIFY(!visible("normalButton"));

    QStringList labels;
    for (const Row& row : rowsOf(tip))
        labels << row.label;
    // The map gives kind 14 first, but rows follow kind order: kind 2 (friends) before kind 14.
    QCOMPARE(labels, (QStringList{QStringLiteral("1位新好友，"), QStringLiteral("9位新赞，")}));

    // Its bottom-right corner is the work area's, whatever the screen's size.
    QTRY_COMPARE(tip->frameGeometry().bottomRight(), m_workArea.bottomRight());

    // A point just inside the title label, in tip coordinates, because mouseDClick takes positions
    // relative to the widget it is given.
    const QPoint title =
        tip->findChild<QWidget*>(QStringLiteral("titleLabel"))->mapTo(tip, QPoint(2, 2));
    QTest::mouseDClick(tip, Qt::LeftButton, Qt::NoModifier, title);
    QVERIFY(!tip->isMaximized());
    QCOMPARE(tip->frameGeometry().bottomRight(), m_workArea.bottomRight());

    QTest::mouseClick(tip->findChild<QToolButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    // Closing with WA_DeleteOnClose deletes later, from the event loop, so the check waits for the
    // pointer to clear.
    QTRY_VERIFY(alive.isNull());
}

std::unique_ptr<OnlineWidget> TestNotice::reminder(qint64* clock)
{
    auto widget = std::make_unique<OnlineWidget>();
    // The lambda keeps the pointer, not a copy of the value, so later changes to *clock are seen
    // on the next read.
    widget->setClock([clock] { return *clock; });
    PersonInfo person;
    person.setUserId(4242);
    person.setNickName(QStringLiteral("小红"));
    person.setGender(2);
    widget->setPerson(&person);
    return widget;
}

void TestNotice::reminderPlaces()
{
    qint64 clock = 1000;
    auto widget = reminder(&clock);
    const QSize full = widget->size();
    widget->show();

    // 2 pixels in from the work area's right edge, rising out of its bottom edge.
    const int x = m_workArea.x() + m_workArea.width() - 2 - full.width();
    const int bottom = m_workArea.y() + m_workArea.height();
    // The hidden rect has zero height on the bottom edge, so the slide grows upward from it.
    QCOMPARE(widget->hiddenRect(), QRect(x, bottom, full.width(), 0));
    QCOMPARE(widget->shownRect(), QRect(x, bottom - full.height(), full.width(), full.height()));

    QPropertyAnimation* slide = widget->animation();
    QCOMPARE(slide->duration(), 4000);
    QCOMPARE(slide->startValue().toRect(), widget->hiddenRect());
    QCOMPARE(slide->endValue().toRect(), widget->shownRect());

    // Moves the 4000 ms slide straight to its middle without waiting. The reminder is still
    // anchored at the bottom and only partly risen.
    slide->setCurrentTime(2000);
    const QRect half = widget->geometry();
    QCOMPARE(half.x(), x);
    QCOMPARE(half.y() + half.height(), bottom);
    QVERIFY(half.height() > 0 && half.height() < full.height());

    slide->setCurrentTime(4000);
    QCOMPARE(widget->geometry(), widget->shownRect());
}

void TestNotice::remindersStack_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("first") << 0;
    QTest::newRow("second") << 1;
    QTest::newRow("third") << 2;
}

// Each reminder's bottom edge is raised by index times its height. For a 100-pixel reminder, index
// 2 puts hiddenRect's top at 730 - 200 = 530, and shownRect().bottom() is one less, because
// QRect's bottom is y + height - 1.
void TestNotice::remindersStack()
{
    // Reminders shown together stand above each other, none hiding another.
    QFETCH(int, index);
    qint64 clock = 1000;
    auto widget = reminder(&clock);
    const QSize full = widget->size();
    widget->setStackIndex(index);
    widget->show();
    const int bottom = m_workArea.y() + m_workArea.height() - index * full.height();
    QCOMPARE(widget->hiddenRect().y(), bottom);
    QCOMPARE(widget->shownRect().bottom(), bottom - 1);
    QCOMPARE(widget->animation()->endValue().toRect(), widget->shownRect());
    widget->animation()->setCurrentTime(4000);
    QCOMPARE(widget->geometry(), widget->shownRect());
}

void TestNotice::reminderPhases()
{
    // The reminder is shown at 50000, which the deadlines below are counted from.
    qint64 clock = 50000;
    auto widget = reminder(&clock);
    QPointer<OnlineWidget> alive(widget.get());
    QSignalSpy chats(widget.get(), &OnlineWidget::openChatSig);
    widget->show();
    auto* timer = widget->findChild<QTimer*>(QStringLiteral("phaseTimer"));
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 1000);
    // Ends the slide in, so the shown phase holds.
    widget->animation()->setCurrentTime(4000);

    // Shown until more than 9 s have passed.
    clock += 9000;
    // Called by hand instead of waiting for the timer. At 59000 exactly 9000 ms have passed, which
    // is not more than 9 s, so the reminder stays.
    widget->timeoutSlot();
    QVERIFY(!widget->isHiding());
    QVERIFY(widget->isVisible());
    clock += 1;
    widget->timeoutSlot();
    // At 59001 the hiding phase starts: the slide reverses from shownRect to hiddenRect, and the
    // timer keeps ticking to time it.
    QVERIFY(widget->isHiding());
    QVERIFY(timer->isActive());
    QCOMPARE(widget->animation()->state(), QAbstractAnimation::Running);
    QCOMPARE(widget->animation()->startValue().toRect(), widget->shownRect());
    QCOMPARE(widget->animation()->endValue().toRect(), widget->hiddenRect());

    // Closed once more than 3 s of the slide back have passed.
    clock += 3000;
    // Hiding began at 59001, so at 62001 exactly 3000 ms have passed and the reminder is still
    // visible. At 62002 it closes and stops its timer.
    widget->timeoutSlot();
    QVERIFY(widget->isVisible());
    clock += 1;
    widget->timeoutSlot();
    QVERIFY(!widget->isVisible());
    QVERIFY(!timer->isActive());
    QCOMPARE(chats.count(), 0);
}

void TestNotice::reminderTimerDrivesPhases()
{
    // The phase timer, not the test, moves the reminder on: with the clock past each
    // deadline the next tick (once a second) acts.
    qint64 clock = 0;
    // Released from the unique_ptr because WA_DeleteOnClose lets the widget delete itself when it
    // closes.
    auto* widget = reminder(&clock).release();
    widget->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<OnlineWidget> alive(widget);
    widget->show();
    clock = 9001;
    // The timeout leaves room for the timer's next tick, once a second, to see the clock past 9000
    // ms.
    QTRY_VERIFY_WITH_TIMEOUT(widget->isHiding(), 10000);
    // Hiding began when a tick saw 9001, so at 12002 the elapsed 3001 ms is past the 3 s limit and
    // the next tick closes and deletes the widget.
    clock += 3001;
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 10000);
}

void TestNotice::reminderClick_data()
{
    QTest::addColumn<bool>("onLabel");
    QTest::newRow("row label") << true;
    QTest::newRow("list item") << false;
}

void TestNotice::reminderClick()
{
    QFETCH(bool, onLabel);

    qint64 clock = 0;
    auto widget = reminder(&clock);
    QSignalSpy chats(widget.get(), &OnlineWidget::openChatSig);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    // A quarter of the way up.
    widget->animation()->setCurrentTime(1000);
    const QRect atClick = widget->geometry();
    QVERIFY(atClick.height() < widget->shownRect().height());

    auto* list = widget->findChild<QListWidget*>(QStringLiteral("listWidget"));
    if (onLabel) {
        auto* label = qobject_cast<MyLabel*>(list->itemWidget(list->item(0)));
        QVERIFY(label);
        QTest::mouseClick(label, Qt::LeftButton);
    } else {
        // Emits the list's own signal to stand for a click on the item, without needing the item's
        // position.
        Q_EMIT list->itemClicked(list->item(0));
    }

    // At once, not after the slide: the chat is asked for and the reminder turns back from
    // where it stands.
    QCOMPARE(chats.count(), 1);
    QCOMPARE(chats.at(0).at(0).toLongLong(), 4242);
    QCOMPARE(chats.at(0).at(1).toString(), QStringLiteral("小红"));
    QVERIFY(widget->isHiding());
    // The slide back starts from the geometry at the click, not from shownRect, so the reminder
    // does not jump before sliding.
    QCOMPARE(widget->animation()->startValue().toRect(), atClick);
    QCOMPARE(widget->animation()->endValue().toRect(), widget->hiddenRect());

    // A second click asks for no second window and does not restart the closing phase.
    clock += 2000;
    widget->clickSlot();
    QCOMPARE(chats.count(), 1);
    // Now 3001 ms after the first click: the deadline still counts from it, so this timeout closes
    // the reminder.
    clock += 1001;
    widget->timeoutSlot();
    QVERIFY(!widget->isVisible());
}

void TestNotice::reminderFace()
{
    qint64 clock = 0;
    auto plain = reminder(&clock);
    auto* list = plain->findChild<QListWidget*>(QStringLiteral("listWidget"));
    // Compared as 40 × 40 images, since icons can only be compared through a rendered pixmap.
    const QImage shown = list->item(0)->icon().pixmap(40, 40).toImage();
    const QImage defaultFace =
        QIcon(QPixmap(QStringLiteral(":/images/default-face.png"))).pixmap(40, 40).toImage();
    QVERIFY(!defaultFace.isNull());
    QCOMPARE(shown, defaultFace);

    // A cached face of the contact wins.
    QPixmap red(48, 48);
    red.fill(Qt::red);
    // Saved under the contact's id as text, "4242", which is the key the reminder's face lookup
    // uses here.
    QVERIFY(FaceManager::instance()->savePicture(red, QStringLiteral("4242"), "PNG"));
    auto cached = reminder(&clock);
    list = cached->findChild<QListWidget*>(QStringLiteral("listWidget"));
    const QImage face = list->item(0)->icon().pixmap(40, 40).toImage();
    QCOMPARE(face.pixelColor(20, 20), QColor(Qt::red));
    // Removed afterwards, so no later reminder finds this face in the cache.
    QVERIFY(QFile::remove(FaceManager::instance()->facePicturePath(QStringLiteral("4242"))));
}

void TestNotice::reminderNameIsText()
{
    qint64 clock = 0;
    OnlineWidget widget;
    widget.setClock([&clock] { return clock; });
    PersonInfo person;
    person.setUserId(7);
    // A nickname made of markup, to show it is not rendered as rich text.
    const QString hostile = QStringLiteral("<img src=x><b>boss</b>");
    person.setNickName(hostile);
    widget.setPerson(&person);
    auto* list = widget.findChild<QListWidget*>(QStringLiteral("listWidget"));
    auto* label = qobject_cast<MyLabel*>(list->itemWidget(list->item(0)));
    QVERIFY(label);
    // Gives the label more room than the name needs, so the width check below is not limited by a
    // small default size.
    label->resize(400, 48);
    QCOMPARE(label->shownNickName(), hostile);
    // Shown as the characters themselves: as wide as the text, not a picture and a bold word.
    QVERIFY(label->nickNameRect().width() >= label->fontMetrics().horizontalAdvance(hostile));
}

// QTEST_MAIN creates the QApplication that widget tests need.
QTEST_MAIN(TestNotice)
#include "tst_notice.moc"
