// The contact lists against a loopback web service: paging, presence order, faces, the
// unread pulse, senders joining the recent contacts, hover timing and the context menu.

#include "baselistwidget.h"
#include "concernswidget.h"
#include "contactsfixture.h"
#include "descriptionwidget.h"
#include "desktop.h"
#include "facemanager.h"
#include "fanswidget.h"
#include "friendswidget.h"
#include "isolatedhome.h"
#include "mylabel.h"
#include "recentswidget.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "routeserver.h"
#include "servicesettings.h"
#include "singlerequest.h"
#include "testpictures.h"
#include "testsession.h"
#include "usercardinfo.h"
#include "userinfo.h"
#include "webtask.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace ContactsFixture;

namespace {
// Only a bound on waits; tests finish as soon as their condition holds.
constexpr int kWaitMs = 15000;

// Any kind other than the three named ones gives a FriendsWidget, so "friends" needs no branch of
// its own.
BaseListWidget* makeList(const QString& kind)
{
    if (kind == QLatin1String("recents"))
        return new RecentsWidget;
    if (kind == QLatin1String("concerns"))
        return new ConcernsWidget;
    if (kind == QLatin1String("fans"))
        return new FansWidget;
    return new FriendsWidget;
}

// The list paths under the route prefix. Any kind other than the three named gets the friends
// path, to match makeList.
QByteArray pathOf(const QString& kind)
{
    if (kind == QLatin1String("recents"))
        return "talk/listrecents";
    if (kind == QLatin1String("concerns"))
        return "friend/listconcerns";
    if (kind == QLatin1String("fans"))
        return "talk/listfans";
    return "friend/listfriends";
}

// The query part that names page `page` of a list kind.
QByteArray pageQuery(const QString& kind, int page)
{
    if (kind == QLatin1String("recents"))
        return "skip=" + QByteArray::number(page * 20);
    return "page=" + QByteArray::number(page) + "&";
}
} // namespace

class TestLists : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void paging_data();
    void paging();
    void lastPageIsOneHundred();
    void onlineFirst();
    void onlineIsStatusOne_data();
    void onlineIsStatusOne();
    void eachContactOnce_data();
    void eachContactOnce();
    void shiftedPagesOneRowPerContact_data();
    void shiftedPagesOneRowPerContact();
    void presenceMoves_data();
    void presenceMoves();
    void presenceFlood_data();
    void presenceFlood();
    void facesDownloadedOnce();
    void emptyListRow_data();
    void emptyListRow();
    void pulseUntilRead();
    void senderJoinsRecents_data();
    void senderJoinsRecents();
    void followChanges();
    void namesArePlainText();
    void labelsOnVisibleRows_data();
    void labelsOnVisibleRows();
    void faceLooks_data();
    void faceLooks();
    void hoverAsksForCard();
    void hoverStrayHidesCard();
    void contextMenu();
    void clearEndsLoading();

private:
    // Loads a list against the routes, waiting until it stops asking.
    void load(BaseListWidget* list, const QMap<qint64, int>* online);
    // The same for a list shown on the screen, for the mouse; false when it never showed.
    bool showAndLoad(BaseListWidget* list, const QMap<qint64, int>* online);

    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<RouteServer> m_server;
    // URLs handed to the desktop opener, recorded here instead of opened; init empties the list.
    QList<QUrl> m_opened;
};

void TestLists::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
    m_server = std::make_unique<RouteServer>();
    // The opener records the URL and reports success, so no browser starts during the tests.
    Desktop::setUrlOpener([this](const QUrl& url) {
        m_opened.append(url);
        return true;
    });
}

void TestLists::init()
{
    // Requests and web tasks from the previous test end, and posted events are delivered, before
    // singletons are reset and faces removed, so nothing still running writes into the fresh
    // state.
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    WebTask::waitForIdle();
    QCoreApplication::sendPostedEvents();
    TestSession::resetSingletons();
    // The face directory is removed while the FaceManager that knows its path still exists; only
    // then is the manager cleaned up.
    QDir(FaceManager::instance()->faceDir()).removeRecursively();
    FaceManager::cleanup();
    RestRequest::setHost(QString::fromLatin1(m_server->hostPort()));
    // Gives the lists a signed-in user id and token for their requests.
    UserInfo::instance()->setUserid(100);
    UserInfo::instance()->setAutoToken(QStringLiteral("tok"));
    // Routes and recorded targets from the previous test go, so targets() counts only this test's
    // requests.
    m_server->clear();
    m_opened.clear();
}

void TestLists::cleanup()
{
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    WebTask::waitForIdle();
}

void TestLists::load(BaseListWidget* list, const QMap<qint64, int>* online)
{
    list->startLoading(online);
    // isLoading turns false both when the list finishes and when it gives up on a failed page.
    QTRY_VERIFY_WITH_TIMEOUT(!list->isLoading(), kWaitMs);
}

bool TestLists::showAndLoad(BaseListWidget* list, const QMap<qint64, int>* online)
{
    // A fixed size keeps a known number of rows in sight for the label and mouse tests.
    list->resize(380, 400);
    list->show();
    if (!QTest::qWaitForWindowExposed(list))
        return false;
    load(list, online);
    return !list->isLoading();
}

void TestLists::paging_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("pages"); // entries per page; -1 a failed page
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<int>("rows");

    // A page with fewer than 20 entries ends the list, while a full page asks for the next. For
    // example, "20, 20, 5" asks three times and shows 45 rows. "20 then none" asks a second time
    // and gets an empty page. "a failed page" gets a 500 on page 2 and stops after two asks
    // without finishing; page 3 is never asked and page 1's 20 rows stay.
    for (const QString kind : {"recents", "friends", "concerns"}) {
        const QByteArray k = kind.toLatin1();
        QTest::newRow(k + ": 19 entries, one page") << kind << QList<int>{19} << 1 << true << 19;
        QTest::newRow(k + ": 20 then none") << kind << QList<int>{20, 0} << 2 << true << 20;
        QTest::newRow(k + ": 20, 20, 5") << kind << QList<int>{20, 20, 5} << 3 << true << 45;
        QTest::newRow(k + ": a failed page") << kind << QList<int>{20, -1, 20} << 2 << false << 20;
    }
    // The fans list pages on worker threads and never reports finished.
    QTest::newRow("fans: 20, 20, 5") << "fans" << QList<int>{20, 20, 5} << 3 << false << 45;
}

void TestLists::paging()
{
    QFETCH(QString, kind);
    QFETCH(QList<int>, pages);
    QFETCH(int, asked);
    QFETCH(bool, finished);
    QFETCH(int, rows);

    for (int i = 0; i < pages.size(); ++i) {
        RouteServer::Route r =
            route(pathOf(kind), persons(range(1000 * (i + 1), qMax(0, pages[i]))),
                  pageQuery(kind, i + 1));
        if (pages[i] < 0)
            r.status = 500;
        m_server->add(r);
    }
    std::unique_ptr<BaseListWidget> list(makeList(kind));
    QSignalSpy done(list.get(), &BaseListWidget::getListFinishedSig);
    QMap<qint64, int> online;
    load(list.get(), &online);

    QCOMPARE(m_server->targets().size(), asked);
    QCOMPARE(done.size(), finished ? 1 : 0);
    QCOMPARE(list->contactCount(), rows);
    // page() counts pages asked for, including a failed one.
    QCOMPARE(list->page(), asked);
}

void TestLists::lastPageIsOneHundred()
{
    // 101 full pages are on offer. The list stops after page 100, with 2000 rows, and does not
    // report finished. The ids 100000 + page * 100 keep the pages apart.
    for (int page = 1; page <= 101; ++page)
        m_server->add(route(pathOf("friends"), persons(range(100000 + page * 100, 20)),
                            pageQuery("friends", page)));
    FriendsWidget list;
    QSignalSpy done(&list, &BaseListWidget::getListFinishedSig);
    QMap<qint64, int> online;
    load(&list, &online);

    QCOMPARE(m_server->targets().size(), 100);
    QVERIFY(!m_server->targets().last().contains("page=101&"));
    QCOMPARE(list.contactCount(), 2000);
    QCOMPARE(done.size(), 0);
}

void TestLists::onlineFirst()
{
    m_server->add(route(pathOf("friends"), persons({1, 2, 3, 4})));
    storeFace(2, Qt::red);
    storeFace(3, Qt::red);
    FriendsWidget list;
    // Contacts 2 and 4 online; 2 and 3 have a red face stored, while 1 and 4 have none.
    QMap<qint64, int> online{{2, 1}, {4, 1}};
    load(&list, &online);

    // Online contacts go to the top one after the other, so in reverse order.
    QCOMPARE(ids(&list), (QList<qint64>{4, 2, 1, 3}));
    // A stored face shows in its colour when online and grey when off-line. A row with no stored
    // face still draws 40 wide.
    QCOMPARE(faceColour(list.rowOf(2)), QColor(Qt::red));
    QVERIFY(isGrey(faceColour(list.rowOf(3))));
    QVERIFY(list.personOf(list.rowOf(2))->isOnline());
    QVERIFY(!list.personOf(list.rowOf(3))->isOnline());
    QCOMPARE(faceSize(list.rowOf(1)), 40);
}

void TestLists::onlineIsStatusOne_data()
{
    QTest::addColumn<int>("status"); // of contact 2 in the presence map; -1 not in it
    QTest::addColumn<QList<qint64>>("order");
    QTest::addColumn<bool>("online");
    // Only status 1 counts as online: the contact moves to the top, and its face keeps its colour.
    QTest::newRow("status 1") << 1 << QList<qint64>{2, 1, 3} << true;
    // A contact seen going off-line keeps its key with status 0.
    QTest::newRow("status 0") << 0 << QList<qint64>{1, 2, 3} << false;
    QTest::newRow("other status") << 2 << QList<qint64>{1, 2, 3} << false;
    QTest::newRow("not in the map") << -1 << QList<qint64>{1, 2, 3} << false;
}

void TestLists::onlineIsStatusOne()
{
    QFETCH(int, status);
    QFETCH(QList<qint64>, order);
    QFETCH(bool, online);
    m_server->add(route(pathOf("friends"), persons({1, 2, 3})));
    for (qint64 id : {1, 2, 3})
        storeFace(id, Qt::red);
    FriendsWidget list;
    // Presence of id 7, which no row has, must change nothing.
    QMap<qint64, int> presence{{7, 1}};
    if (status >= 0)
        presence.insert(2, status);
    // A copy made to prove that loading only reads the map.
    const QMap<qint64, int> before = presence;
    load(&list, &presence);

    QCOMPARE(ids(&list), order);
    QCOMPARE(list.personOf(list.rowOf(2))->isOnline(), online);
    QCOMPARE(isGrey(faceColour(list.rowOf(2))), !online);
    QVERIFY(isGrey(faceColour(list.rowOf(1))));
    QCOMPARE(presence, before); // only read

    // Going off-line after the load: the map says 0, the row goes down and grey.
    presence.insert(2, 0);
    list.setStatus(2, 0);
    QCOMPARE(ids(&list), (QList<qint64>{1, 2, 3}));
    QVERIFY(isGrey(faceColour(list.rowOf(2))));
    QVERIFY(!list.personOf(list.rowOf(2))->isOnline());
}

void TestLists::eachContactOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<qint64>>("expected");
    for (const QString kind : {"recents", "friends", "concerns", "fans"})
        QTest::newRow(kind.toLatin1()) << kind << QList<qint64>{1, 2, 3};
}

void TestLists::eachContactOnce()
{
    QFETCH(QString, kind);
    QFETCH(QList<qint64>, expected);
    // Contact 1 appears twice in one answer but must get one row.
    m_server->add(route(pathOf(kind), persons({1, 2, 1, 3})));
    std::unique_ptr<BaseListWidget> list(makeList(kind));
    QMap<qint64, int> online;
    load(list.get(), &online);
    QCOMPARE(ids(list.get()), expected);
}

void TestLists::shiftedPagesOneRowPerContact_data()
{
    QTest::addColumn<QString>("kind");
    for (const QString kind : {"recents", "friends", "concerns", "fans"})
        QTest::newRow(kind.toLatin1()) << kind;
}

void TestLists::shiftedPagesOneRowPerContact()
{
    QFETCH(QString, kind);
    // Between the two page requests a contact came in ahead of the others: the last one of
    // page 1 is now the first one of page 2, and comes again. One of page 1 is on-line.
    m_server->add(route(pathOf(kind), persons(range(1, 20)), pageQuery(kind, 1)));
    m_server->add(route(pathOf(kind), persons(range(20, 6)), pageQuery(kind, 2)));
    std::unique_ptr<BaseListWidget> list(makeList(kind));
    QMap<qint64, int> online{{20, 1}};
    load(list.get(), &online);

    QCOMPARE(m_server->targets().size(), 2);
    QList<qint64> shown = ids(list.get());
    QCOMPARE(shown.size(), 25);
    QCOMPARE(list->contactCount(), 25);
    QCOMPARE(shown.first(), 20);
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, range(1, 25));

    // Presence and removal find the contact's one row.
    list->setStatus(20, 0);
    QCOMPARE(ids(list.get()).count(20), 1);
    list->removeContact(20);
    QVERIFY(!ids(list.get()).contains(20));
    QCOMPARE(list->contactCount(), 24);
}

void TestLists::presenceMoves_data()
{
    QTest::addColumn<qint64>("who");
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<qint64>>("expected");
    QTest::addColumn<bool>("grey");

    // Starting order: 5 (online), 1, 2, 3, 4.
    QTest::newRow("online goes to the top")
        << qint64(3) << 1 << QList<qint64>{3, 5, 1, 2, 4} << false;
    // Worked example: removing 5 leaves {1, 2, 3, 4}, and inserting before the last row gives {1,
    // 2, 3, 5, 4}.
    QTest::newRow("off-line lands just above the last row")
        << qint64(5) << 0 << QList<qint64>{1, 2, 3, 5, 4} << true;
    // Status 2 is not 1, so this counts as off-line. Removing 4 leaves {5, 1, 2, 3}, and inserting
    // before the last row gives {5, 1, 2, 4, 3}.
    QTest::newRow("the last row going off-line swaps with the one above")
        << qint64(4) << 2 << QList<qint64>{5, 1, 2, 4, 3} << true;
    QTest::newRow("unknown id changes nothing")
        << qint64(77) << 1 << QList<qint64>{5, 1, 2, 3, 4} << false;
}

void TestLists::presenceMoves()
{
    QFETCH(qint64, who);
    QFETCH(int, status);
    QFETCH(QList<qint64>, expected);
    QFETCH(bool, grey);

    m_server->add(route(pathOf("friends"), persons({1, 2, 3, 4, 5})));
    for (qint64 id : {1, 2, 3, 4, 5})
        storeFace(id, Qt::blue);
    FriendsWidget list;
    QMap<qint64, int> online{{5, 1}};
    load(&list, &online);
    QCOMPARE(ids(&list), (QList<qint64>{5, 1, 2, 3, 4}));

    list.setStatus(who, status);
    QCOMPARE(ids(&list), expected);
    // An unknown id has no row, so only the order is checked for it.
    if (QListWidgetItem* row = list.rowOf(who)) {
        QCOMPARE(isGrey(faceColour(row)), grey);
        QCOMPARE(list.personOf(row)->isOnline(), status == 1);
        // The moved row keeps its label.
        auto* label = qobject_cast<MyLabel*>(list.itemWidget(row));
        QVERIFY(label);
        // The fixture's answers give contact n the nickname "n" followed by n.
        QCOMPARE(label->nickName(), QStringLiteral("n%1").arg(who));
    }
}

void TestLists::presenceFlood_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("where"); // the part of the list in sight
    // With 3, records 0, 3, 6 and so on are about ids 90000 + i, which no row has.
    QTest::addColumn<int>("strangers"); // every how many records one about nobody listed

    QTest::newRow("10000 records, top") << 10000 << "top" << 0;
    QTest::newRow("10000 records, middle") << 10000 << "middle" << 0;
    QTest::newRow("10000 records among strangers, bottom") << 10000 << "bottom" << 3;
    QTest::newRow("a few records") << 7 << "top" << 0;
}

void TestLists::presenceFlood()
{
    // A batch moves the rows as its records would one by one, in one update: the rows that
    // can be seen keep a label of their own contact, and the labels do not pile up.
    QFETCH(int, records);
    QFETCH(QString, where);
    QFETCH(int, strangers);
    // Five pages of 20 make 100 rows: ids 100 to 119, then 200 to 219, up to 500 to 519. The empty
    // sixth page ends the loading.
    for (int page = 1; page <= 5; ++page)
        m_server->add(
            route(pathOf("friends"), persons(range(page * 100, 20)), pageQuery("friends", page)));
    m_server->add(route(pathOf("friends"), "[]", pageQuery("friends", 6)));
    FriendsWidget list;
    QMap<qint64, int> online;
    QVERIFY(showAndLoad(&list, &online));
    QCOMPARE(list.count(), 100);
    if (where == QLatin1String("middle"))
        list.scrollToItem(list.item(50), QAbstractItemView::PositionAtCenter);
    else if (where == QLatin1String("bottom"))
        list.scrollToBottom();
    // Deferred deletes go first, so the count below covers only labels that still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto labels = [&list] {
        return list.viewport()->findChildren<MyLabel*>(Qt::FindDirectChildrenOnly).size();
    };
    const qsizetype labelsBefore = labels();
    QCOMPARE(labelsBefore, qsizetype(list.labelledRows()));

    // The same records, one by one, on a plain list of ids.
    QList<qint64> model = ids(&list);
    QList<QPair<qint64, int>> batch;
    // Seeded with the record count, so each data row draws the same records on every run.
    QRandomGenerator random(records);
    for (int i = 0; i < records; ++i) {
        const bool stranger = strangers > 0 && i % strangers == 0;
        // A listed id: a page base of 100 to 500 plus 0 to 19. For example, bounded(5) = 2 and
        // bounded(20) = 7 give 307.
        const qint64 id = stranger ? 90000 + i : 100 + random.bounded(5) * 100 + random.bounded(20);
        const int status = random.bounded(2);
        batch.append({id, status});
        if (stranger)
            continue;
        // The model applies the rules presenceMoves checks, one record at a time: remove the id,
        // put it on top if online, or just above the last row if not. qMax keeps the index at 0
        // for an empty list.
        model.removeOne(id);
        if (status == 1)
            model.prepend(id);
        else
            model.insert(qMax<qsizetype>(0, model.size() - 1), id);
    }
    // A later record overwrites an earlier one, so each id keeps its last status.
    QHash<qint64, int> last;
    for (const auto& [id, status] : batch)
        last.insert(id, status);

    list.setStatuses(batch);
    QCOMPARE(ids(&list), model);
    for (int i = 0; i < list.count(); ++i) {
        const PersonInfo* person = list.personOf(list.item(i));
        // An id that no record names counts as status 0, so it is off-line.
        QCOMPARE(person->isOnline(), last.value(person->userId(), 0) == 1);
    }
    // Labels made for this batch, at most the rows newly in sight: no pile waiting for the
    // event loop.
    QVERIFY2(labels() <= 2 * labelsBefore, qPrintable(QString::number(labels())));
    // Once the deferred deletes have run, the label count is back to where it was before the
    // batch.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(labels(), labelsBefore);
    QCOMPARE(list.labelledRows(), int(labelsBefore));
    const QRect seen = list.viewport()->rect();
    for (int i = 0; i < list.count(); ++i) {
        QListWidgetItem* row = list.item(i);
        if (!list.visualItemRect(row).intersects(seen))
            continue;
        auto* label = qobject_cast<MyLabel*>(list.itemWidget(row));
        QVERIFY2(label, qPrintable(QString::number(i)));
        QCOMPARE(label->nickName(), QStringLiteral("n%1").arg(list.personOf(row)->userId()));
    }
}

void TestLists::facesDownloadedOnce()
{
    RouteServer::Route face;
    face.path = "/face/7.png";
    face.body = TestPictures::png(QSize(20, 20), Qt::green);
    face.contentType = "image/png";
    m_server->add(face);
    const QByteArray url = m_server->url("/face/7.png");
    // Two entries for contact 7 share the face address served above: one row, and one download.
    m_server->add(route(pathOf("recents"), persons({7, 7}, url)));
    RecentsWidget list;
    QMap<qint64, int> online{{7, 1}};
    load(&list, &online);

    QTRY_COMPARE_WITH_TIMEOUT(faceColour(list.rowOf(7)), QColor(Qt::green), kWaitMs);
    // The downloaded face is stored under the id "7".
    QVERIFY(!FaceManager::instance()->facePicturePath(QStringLiteral("7")).isEmpty());
    int downloads = 0;
    for (const QByteArray& target : m_server->targets())
        downloads += target.startsWith("/face/");
    QCOMPARE(downloads, 1);
}

void TestLists::emptyListRow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("concerns") << "concerns" << QStringList{"你还没有关注人，关注下时钟美女吧！"}
                              << QStringList{};
    QTest::newRow("friends") << "friends" << QStringList{"你还没有好友，快去", "吧！"}
                             << QStringList{"找朋友"};
    QTest::newRow("fans") << "fans" << QStringList{"想要粉丝？去", "表现表现吧！"}
                          << QStringList{"卡沃"};
    QTest::newRow("recents") << "recents" << QStringList{} << QStringList{};
}

void TestLists::emptyListRow()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, buttons);
    m_server->add(route(pathOf(kind), "[]"));
    std::unique_ptr<BaseListWidget> list(makeList(kind));
    QMap<qint64, int> online;
    load(list.get(), &online);

    // An empty answer leaves only the description row, read as id -1.
    QCOMPARE(ids(list.get()), QList<qint64>{-1});
    QWidget* widget = list->itemWidget(list->descriptionRow());
    QStringList shownTexts;
    QStringList shownButtons;
    // Recents has no description widget, so both lists stay empty and match its data row.
    if (widget) {
        for (QLabel* label : widget->findChildren<QLabel*>())
            shownTexts << label->text();
        for (QPushButton* button : widget->findChildren<QPushButton*>()) {
            shownButtons << button->text();
            QVERIFY(button->isFlat());
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        }
    }
    QCOMPARE(shownTexts, texts);
    QCOMPARE(shownButtons, buttons);

    // A contact added later goes below; the empty-list row stays where it is.
    UserCardInfo card;
    card.setUserId(9);
    list->addContact(card);
    QCOMPARE(ids(list.get()), (QList<qint64>{-1, 9}));
}

void TestLists::pulseUntilRead()
{
    m_server->add(route(pathOf("friends"), persons({1, 2})));
    FriendsWidget list;
    QMap<qint64, int> online{{1, 1}};
    load(&list, &online);
    QListWidgetItem* row = list.rowOf(2);

    stChatMsgInfo message;
    message.senderId = 2;
    list.receiveChatMsg(message);
    QVERIFY(list.isPulsing(2));
    // While a message is unread, the face swings between 35 and 40; the other row keeps 40.
    QTRY_COMPARE_WITH_TIMEOUT(faceSize(row), 35, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(faceSize(row), 40, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(faceSize(row), 35, kWaitMs);
    QCOMPARE(faceSize(list.rowOf(1)), 40);

    list.doneChatMsgSlot(2);
    QVERIFY(!list.isPulsing(2));
    QCOMPARE(faceSize(row), 40);
    // After doneChatMsgSlot, three pulse periods pass without any shrink.
    QTest::qWait(3 * BaseListWidget::kPulseMs);
    QCOMPARE(faceSize(row), 40);
}

void TestLists::senderJoinsRecents_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<qint64>>("expected");
    QTest::newRow("recents add the sender at the top") << "recents" << QList<qint64>{42, 1};
    QTest::newRow("friends do not") << "friends" << QList<qint64>{1};
}

void TestLists::senderJoinsRecents()
{
    QFETCH(QString, kind);
    QFETCH(QList<qint64>, expected);
    m_server->add(route(pathOf(kind), persons({1})));
    RouteServer::Route person =
        route("profile/get", R"({"UserID":42,"UserName":"u42","NickName":"stranger"})");
    // The lookup answers after 300 ms, so the second message arrives while the first lookup is
    // still running; only one lookup may happen.
    person.delayMs = 300;
    m_server->add(person);
    std::unique_ptr<BaseListWidget> list(makeList(kind));
    QMap<qint64, int> online;
    load(list.get(), &online);
    // Cleared after the load, so targets() counts only profile lookups.
    m_server->clear();
    m_server->add(person);

    stChatMsgInfo message;
    message.senderId = 42;
    list->receiveChatMsg(message);
    list->receiveChatMsg(message); // a second message while the lookup runs
    WebTask::waitForIdle();
    QTRY_COMPARE_WITH_TIMEOUT(ids(list.get()), expected, kWaitMs);
    const int lookups = int(m_server->targets().size());
    // Recents look the stranger up once; friends never look anyone up.
    QCOMPARE(lookups, kind == QLatin1String("recents") ? 1 : 0);
    QVERIFY(list->isPulsing(42));
    // The presence map is the session's: the sender shows on-line from its own record.
    QVERIFY(online.isEmpty());
    if (kind == QLatin1String("recents")) {
        // The stranger shows online and pulsing at 35, with the presence map untouched.
        QVERIFY(list->personOf(list->rowOf(42))->isOnline());
        QTRY_COMPARE_WITH_TIMEOUT(faceSize(list->rowOf(42)), 35, kWaitMs);
    }
}

void TestLists::followChanges()
{
    m_server->add(route(pathOf("concerns"), persons({1, 2})));
    ConcernsWidget list;
    QMap<qint64, int> online;
    load(&list, &online);

    UserCardInfo card;
    card.setUserId(3);
    card.setNickName(QStringLiteral("three"));
    // A second add of the same id changes nothing, and removing id 99, which has no row, changes
    // nothing.
    list.addContact(card);
    list.addContact(card);
    QCOMPARE(ids(&list), (QList<qint64>{1, 2, 3}));
    list.removeContact(2);
    list.removeContact(99);
    QCOMPARE(ids(&list), (QList<qint64>{1, 3}));
    QCOMPARE(list.contactCount(), 2);
}

void TestLists::namesArePlainText()
{
    // Markup in the nickname and status must reach the row as plain text.
    m_server->add(route(pathOf("friends"),
                        R"([{"UserID":5,"NickName":"<b>bold</b>","LatestStatus":"<img src=x>"}])"));
    FriendsWidget list;
    QMap<qint64, int> online;
    load(&list, &online);
    auto* label = qobject_cast<MyLabel*>(list.itemWidget(list.rowOf(5)));
    QVERIFY(label);
    for (QLabel* part : label->findChildren<QLabel*>()) {
        // Empty parts are skipped, since their format does not matter.
        if (!part->text().isEmpty())
            QCOMPARE(part->textFormat(), Qt::PlainText);
    }
}

void TestLists::labelsOnVisibleRows_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("top") << "top";
    QTest::newRow("middle") << "middle";
    QTest::newRow("bottom") << "bottom";
    QTest::newRow("last row comes online") << "online";
    QTest::newRow("top row goes off-line") << "offline";
    QTest::newRow("rows above removed") << "removed";
}

void TestLists::labelsOnVisibleRows()
{
    QFETCH(QString, where);
    for (int page = 1; page <= 5; ++page)
        m_server->add(
            route(pathOf("friends"), persons(range(page * 100, 20)), pageQuery("friends", page)));
    m_server->add(route(pathOf("friends"), "[]", pageQuery("friends", 6)));
    FriendsWidget list;
    QMap<qint64, int> online;
    QVERIFY(showAndLoad(&list, &online));
    QCOMPARE(list.count(), 100);

    if (where == QLatin1String("middle")) {
        list.scrollToItem(list.item(50), QAbstractItemView::PositionAtCenter);
    } else if (where == QLatin1String("bottom")) {
        list.scrollToBottom();
    } else if (where == QLatin1String("online")) {
        // 519 is the last row, the final id of page 5.
        list.setStatus(519, 1);
        QCOMPARE(ids(&list).first(), 519);
    } else if (where == QLatin1String("offline")) {
        // Row 100 goes off-line and moves just above the last row, so 101 becomes the first.
        list.setStatus(100, 0);
        QCOMPARE(ids(&list).first(), 101);
    } else if (where == QLatin1String("removed")) {
        list.scrollToItem(list.item(50), QAbstractItemView::PositionAtTop);
        // Of ids 100 to 129, only 100 to 119 have rows, so 20 rows above the scrolled position go
        // and 80 remain.
        for (qint64 id : range(100, 30))
            list.removeContact(id);
    }

    // Every row that can be seen has its label in place, showing its own contact; the rows
    // far from sight have none.
    const QRect seen = list.viewport()->rect();
    int visible = 0;
    for (int i = 0; i < list.count(); ++i) {
        QListWidgetItem* row = list.item(i);
        const QRect rect = list.visualItemRect(row);
        // Rows more than two viewport heights out of sight must have no label; nearer ones may
        // keep one.
        if (!rect.intersects(seen)) {
            if (rect.bottom() < seen.top() - 2 * seen.height() ||
                rect.top() > seen.bottom() + 2 * seen.height())
                QVERIFY2(!list.itemWidget(row), qPrintable(QString::number(i)));
            continue;
        }
        ++visible;
        auto* label = qobject_cast<MyLabel*>(list.itemWidget(row));
        QVERIFY2(label, qPrintable(QString::number(i)));
        QCOMPARE(label->nickName(), QStringLiteral("n%1").arg(list.personOf(row)->userId()));
        // Beside the face, as high as the row.
        QTRY_COMPARE(label->geometry().top(), rect.top());
        QCOMPARE(label->geometry().bottom(), rect.bottom());
        QCOMPARE(label->geometry().right(), rect.right());
        QVERIFY(label->isVisible());
    }
    QVERIFY(visible >= 5);
    // Labels are kept only near sight: the visible rows plus kSpareLabelRows on each side, with
    // two rows of slack.
    QVERIFY2(list.labelledRows() <= visible + 2 * BaseListWidget::kSpareLabelRows + 2,
             qPrintable(QString::number(list.labelledRows())));
}

void TestLists::faceLooks_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("stored");
    QTest::newRow("online, own face") << true << true;
    QTest::newRow("off-line, own face") << false << true;
    QTest::newRow("online, default face") << true << false;
    QTest::newRow("off-line, default face") << false << false;
}

void TestLists::faceLooks()
{
    QFETCH(bool, online);
    QFETCH(bool, stored);
    m_server->add(route(pathOf("friends"), persons({1, 2})));
    if (stored)
        storeFace(1, Qt::blue);
    FriendsWidget list;
    QMap<qint64, int> onlineIds;
    // Status 1 makes contact 1 online; contact 2 is always off-line.
    if (online)
        onlineIds.insert(1, 1);
    QVERIFY(showAndLoad(&list, &onlineIds));
    QListWidgetItem* row = list.rowOf(1);
    const QIcon face = row->icon();

    // Selected, active or disabled, a face looks as any icon of that picture would.
    const QPixmap normal = face.pixmap(QSize(40, 40));
    QCOMPARE(normal.size(), QSize(40, 40));
    QCOMPARE(isGrey(faceColour(row)), !online);
    if (stored && online)
        QCOMPARE(faceColour(row), QColor(Qt::blue));
    // Each mode is compared with what a fresh QIcon of the 40 × 40 picture gives in that mode.
    for (QIcon::Mode mode : {QIcon::Active, QIcon::Selected, QIcon::Disabled})
        QCOMPARE(face.pixmap(QSize(40, 40), mode).toImage(),
                 QIcon(normal).pixmap(QSize(40, 40), mode).toImage());
    QCOMPARE(face.pixmap(QSize(20, 20)).size(), QSize(20, 20));
    // The icon never grows past its 40 × 40 picture.
    QCOMPARE(face.actualSize(QSize(64, 64)), QSize(40, 40));

    // Painted on the row as it is.
    const QImage shot = list.viewport()->grab().toImage();
    const QRect rect = list.visualItemRect(row);
    const QRgb wanted = normal.toImage().pixel(20, 20);
    bool painted = false;
    // Scans the first 60 pixels of the row's centre line for the colour of the face's middle
    // pixel.
    for (int x = rect.left(); x < rect.left() + 60 && !painted; ++x)
        painted = shot.pixel(x, rect.center().y()) == wanted;
    QVERIFY(painted);

    // A face replaced on disk shows the new picture the next time it is drawn.
    if (stored) {
        const QColor before = faceColour(row);
        storeFace(1, Qt::red);
        QFile file(FaceManager::instance()->facePicturePath(QStringLiteral("1")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The file's modification time is set 5 s ahead of now, so it differs from the time the
        // face had when first drawn.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                 QFileDevice::FileModificationTime));
        file.close();
        const QColor now = faceColour(row);
        QVERIFY(now != before);
        QCOMPARE(isGrey(now), !online);
        if (online)
            QCOMPARE(now, QColor(Qt::red));
    }
}

void TestLists::hoverAsksForCard()
{
    m_server->add(route(pathOf("friends"), persons({1, 2})));
    FriendsWidget list;
    QMap<qint64, int> online;
    QVERIFY(showAndLoad(&list, &online));
    QSignalSpy card(&list, &BaseListWidget::showUserCardSig);

    const QPoint inRow = list.visualItemRect(list.rowOf(2)).center();
    // The real cursor and a move event are both set; hoverStrayHidesCard shows the list acting on
    // QCursor::setPos alone.
    QCursor::setPos(list.viewport()->mapToGlobal(inRow));
    QTest::mouseMove(list.viewport(), inRow);
    QCOMPARE(list.hoveredRow(), list.rowOf(2));
    QVERIFY(card.isEmpty()); // not before the mouse has rested
    QTRY_COMPARE_WITH_TIMEOUT(card.size(), 1, kWaitMs);
    QCOMPARE(card.at(0).at(0).toBool(), true);

    // A click suppresses a pending card.
    const QPoint other = list.visualItemRect(list.rowOf(1)).center();
    QCursor::setPos(list.viewport()->mapToGlobal(other));
    QTest::mouseMove(list.viewport(), other);
    QCOMPARE(card.size(), 2); // another row: the shown card goes
    QCOMPARE(card.at(1).at(0).toBool(), false);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, other);
    // Three hover delays pass after the click without another card signal.
    QTest::qWait(3 * BaseListWidget::kHoverMs);
    QCOMPARE(card.size(), 2);
}

void TestLists::hoverStrayHidesCard()
{
    m_server->add(route(pathOf("friends"), persons({1})));
    FriendsWidget list;
    QMap<qint64, int> online;
    QVERIFY(showAndLoad(&list, &online));
    QSignalSpy card(&list, &BaseListWidget::showUserCardSig);

    const QPoint inRow = list.visualItemRect(list.rowOf(1)).center();
    const QPoint global = list.viewport()->mapToGlobal(inRow);
    QTest::mouseMove(list.viewport(), inRow + QPoint(0, 300)); // a move needs a new place
    QCursor::setPos(global);
    QTest::mouseMove(list.viewport(), inRow);
    QTRY_COMPARE_WITH_TIMEOUT(card.size(), 1, kWaitMs);

    // Within the tolerance the card stays over several checks.
    QCursor::setPos(global +
                    QPoint(BaseListWidget::kHoverTolerance, -BaseListWidget::kHoverTolerance));
    // Two control periods and 200 ms, so several checks run while the cursor sits at the edge.
    QTest::qWait(2 * BaseListWidget::kControlMs + 200);
    QCOMPARE(card.size(), 1);
    // Further away it goes at the next check.
    QCursor::setPos(global + QPoint(0, BaseListWidget::kHoverTolerance + 1));
    QTRY_COMPARE_WITH_TIMEOUT(card.size(), 2, kWaitMs);
    QCOMPARE(card.at(1).at(0).toBool(), false);
    QVERIFY(!list.hoveredRow());
}

void TestLists::contextMenu()
{
    m_server->add(route(pathOf("friends"),
                        R"([{"UserID":8000000000,"UserName":"a/../b c","NickName":"n"}])"));
    FriendsWidget list;
    QMap<qint64, int> online;
    QVERIFY(showAndLoad(&list, &online));
    QListWidgetItem* row = list.rowOf(8000000000LL);
    QVERIFY(row);
    QSignalSpy chat(&list, &BaseListWidget::openChatSig);

    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, list.visualItemRect(row).center(),
                                list.viewport()->mapToGlobal(list.visualItemRect(row).center()));
    QCoreApplication::sendEvent(list.viewport(), &menuEvent);
    auto* menu = list.findChild<QMenu*>();
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    const QList<QAction*> actions = menu->actions();
    QStringList texts;
    for (QAction* action : actions)
        if (!action->isSeparator())
            texts << action->text();
    QCOMPARE(texts, (QStringList{"发送即时消息", "查看聊天记录", "访问TA的主页"}));
    menu->hide();

    // actions() also holds the separators, so the three entries are at 0, 2 and 4. The first opens
    // a chat; the other two open URLs.
    actions.at(0)->trigger();
    QCOMPARE(chat.size(), 1);
    QCOMPARE(chat.at(0).at(0).value<PersonInfo>().userId(), 8000000000LL);
    actions.at(2)->trigger();
    actions.at(4)->trigger();
    const ServiceSettings settings = ServiceSettings::current();
    QCOMPARE(m_opened.size(), 2);
    // The second entry opens the site's message page for the user id; the third opens the home
    // page with the name encoded as one segment.
    QCOMPARE(m_opened.at(0).toString(QUrl::FullyEncoded),
             settings.siteUrl + "/home/message/indetail/8000000000");
    // The name is one path segment: its slashes and dots cannot climb out.
    QCOMPARE(m_opened.at(1).toString(QUrl::FullyEncoded), settings.pageUrl + "a%2F..%2Fb%20c");

    const QPoint inRow = list.visualItemRect(row).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, inRow);
    // The double-click opens a second chat through openChatSig.
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, inRow);
    QCOMPARE(chat.size(), 2);
}

void TestLists::clearEndsLoading()
{
    // Page 1 answers after 500 ms, so the list is cleared while its first request is still
    // running.
    RouteServer::Route slow = route(pathOf("friends"), persons(range(1, 20)), "page=1&");
    slow.delayMs = 500;
    m_server->add(slow);
    m_server->add(route(pathOf("friends"), persons(range(50, 3)), "page=2&"));
    FriendsWidget list;
    QSignalSpy done(&list, &BaseListWidget::getListFinishedSig);
    QMap<qint64, int> online;
    list.startLoading(&online);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->targets().size(), 1, kWaitMs);
    // Clearing ends the loading at once. The late page 1 adds no rows, page 2 is never asked, and
    // no finish is reported.
    list.clearList();
    QVERIFY(!list.isLoading());
    QVERIFY(SingleRequest::waitForIdle(kWaitMs));
    QTest::qWait(200);
    QCOMPARE(list.count(), 0);
    QCOMPARE(m_server->targets().size(), 1);
    QCOMPARE(done.size(), 0);
}

QTEST_MAIN(TestLists)
#include "tst_lists.moc"
