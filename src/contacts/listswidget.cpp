/*
 * Runs the contact panel. It builds the three shown lists and the hidden fans list around one
 * shared face cache, chains their loading (recents, then friends, then follows), and passes
 * presence, messages and face downloads on to each shown list. Hovering a row looks up that
 * contact's card record once per session, and the card pops up beside the row only if it is still
 * wanted when the answer comes. A generation count, raised by clearing and ending, makes older
 * answers be ignored. m_ended makes loading, card and presence requests return at once.
 */
#include "listswidget.h"

#include "concernswidget.h"
#include "facecache.h"
#include "fanswidget.h"
#include "friendswidget.h"
#include "httpget.h"
#include "recentswidget.h"
#include "requestmanager.h"
#include "ui_listswidget.h"
#include "usercard.h"
#include "usercardinfo.h"
#include "webtask.h"

#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QUrl>

#include <memory>
#include <utility>

ListsWidget::ListsWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ListsWidget)
{
    ui->setupUi(this);
    m_recents = new RecentsWidget(this);
    m_concerns = new ConcernsWidget(this);
    m_fans = new FansWidget(this);
    m_friends = new FriendsWidget(this);
    // One cache for all four lists, so a face shown in two lists at the same size and look is read
    // and scaled once.
    const auto faces = std::make_shared<FaceCache>();
    for (BaseListWidget* list :
         {static_cast<BaseListWidget*>(m_recents), static_cast<BaseListWidget*>(m_concerns),
          static_cast<BaseListWidget*>(m_fans), static_cast<BaseListWidget*>(m_friends)})
        list->setFaceCache(faces);
    // Built and tied to the face cache, but never added to the tabs.
    m_fans->hide();

    m_card = new UserCard(this);
    connect(m_card, &UserCard::addConcernSig, this, &ListsWidget::addConcernSlot);
    connect(m_card, &UserCard::cancelConcernSig, this, &ListsWidget::cancelConcernSlot);

    // Each tab keeps its page index in the stack; clickSlot reads it back from the sender.
    ui->btn_recents->setProperty("index", ui->stackedWidget->addWidget(m_recents));
    ui->btn_concerns->setProperty("index", ui->stackedWidget->addWidget(m_concerns));
    ui->btn_friends->setProperty("index", ui->stackedWidget->addWidget(m_friends));
    ui->btn_fans->hide();
    for (QPushButton* button : {ui->btn_recents, ui->btn_concerns, ui->btn_friends})
        connect(button, &QPushButton::toggled, this, &ListsWidget::clickSlot);
    // Only the shown lists are connected here; the fans list's signals reach nothing in this
    // panel.
    for (BaseListWidget* list : shownLists()) {
        connect(list, &BaseListWidget::showUserCardSig, this, &ListsWidget::showUserCardSlot);
        connect(list, &BaseListWidget::getListFinishedSig, this, &ListsWidget::getFinishedSig);
        connect(list, &BaseListWidget::openChatSig, this, &ListsWidget::openChatSig);
        // The filter sees each list's Leave events, which cancel a card still being fetched.
        list->installEventFilter(this);
    }
    // The chain: each list starts when the one before it has finished. A list that fails
    // never finishes, and the lists after it are not loaded.
    connect(m_recents, &BaseListWidget::getListFinishedSig, this, [this] {
        // After clearLists the chain stops here, even if a late page still finishes the recents
        // list.
        if (!m_cleared)
            m_friends->startLoading(m_online);
    });
    connect(m_friends, &BaseListWidget::getListFinishedSig, this, [this] {
        if (!m_cleared)
            m_concerns->startLoading(m_online);
    });
}

ListsWidget::~ListsWidget()
{
    // Deletes the cached card records and any face downloads still tracked before the form goes.
    dropCards();
    delete ui;
}

QList<BaseListWidget*> ListsWidget::shownLists() const
{
    return {m_recents, m_friends, m_concerns};
}

void ListsWidget::getPersonList(const QMap<qint64, int>* online)
{
    // An ended panel starts no new load.
    if (m_ended)
        return;
    m_online = online;
    // Reopens the chain that clearLists closed.
    m_cleared = false;
    m_recents->startLoading(online);
}

void ListsWidget::clearLists()
{
    m_cleared = true;
    // Card lookups started before this see another generation and drop their answers.
    ++m_generation;
    for (BaseListWidget* list : shownLists())
        list->clearList();
    // The card lets go of its record first, because dropCards deletes the cached records next.
    m_card->setUserCardInfo(nullptr);
    m_card->hide();
    dropCards();
}

void ListsWidget::endSession()
{
    m_ended = true;
    m_cleared = true;
    ++m_generation;
    m_card->endSession();
    // The fans list is ended too, though it is not among the shown lists.
    for (BaseListWidget* list : shownLists() + QList<BaseListWidget*>{m_fans})
        list->endSession();
    dropCards();
    // Forgets the caller's presence map.
    m_online = nullptr;
}

void ListsWidget::dropCards()
{
    m_wantedCard = -1;
    m_pendingCards.clear();
    // Swapped out before deleting, so m_cardFaces is already empty. A download deleted elsewhere
    // shows as null here, and deleting null does nothing.
    const QList<QPointer<HttpGet>> downloads = std::exchange(m_cardFaces, {});
    for (const QPointer<HttpGet>& download : downloads)
        delete download.data();
    qDeleteAll(m_cards);
    m_cards.clear();
    // -1: the empty card no longer stands for any contact.
    resetEmptyCard(-1);
}

void ListsWidget::clickSlot(bool checked)
{
    if (checked) {
        // A sender without the property, or with -1, switches no page.
        const QVariant index = sender() ? sender()->property("index") : QVariant();
        if (index.isValid() && index.toInt() != -1)
            ui->stackedWidget->setCurrentIndex(index.toInt());
    }
    // Any toggle, on or off, hides the card.
    m_card->hide();
}

void ListsWidget::showUserCardSlot(bool value, BaseListWidget* list)
{
    if (!value) {
        // Hiding also cancels a card still on its way, so it does not pop up later.
        m_wantedCard = -1;
        m_card->showCard(false);
        return;
    }
    if (m_ended)
        return;
    qDebug() << "showUserCardSlot" << QCursor::pos();
    QListWidgetItem* row = list->hoveredRow();
    if (!row)
        return;
    QPoint anchor = QCursor::pos();
    if (QWidget* label = list->itemWidget(row))
        anchor = mapToGlobal(label->mapTo(this, QPoint(-57, 0)));
    const qint64 userId = row->data(Qt::UserRole).toLongLong();
    // A record cached this session shows at once, with no lookup.
    if (UserCardInfo* card = m_cards.value(userId)) {
        qDebug() << "usercardinfo is existed" << userId << card->isConcerned();
        showCardAt(card, anchor);
        return;
    }
    // The card shows once its record arrives, if it is still wanted then.
    m_wantedCard = userId;
    m_wantedAnchor = anchor;
    lookUpCard(userId);
}

bool ListsWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The mouse left the list: a card still on its way no longer pops up. One already
    // shown stays for the mouse to reach it, and goes by the usual checks.
    if (event->type() == QEvent::Leave)
        m_wantedCard = -1;
    return QWidget::eventFilter(watched, event);
}

void ListsWidget::showCardAt(UserCardInfo* card, const QPoint& anchor)
{
    // Example: the card is 322 wide and the anchor's x is 500, so its left edge lands at 175 and
    // it ends 3 pixels left of the anchor.
    m_card->move(anchor.x() - m_card->width() - 3, anchor.y());
    m_card->setUserCardInfo(card);
    m_card->showCard(true);
}

void ListsWidget::lookUpCard(qint64 userId)
{
    // A contact already being looked up gets no second request; the wanted id the caller just set
    // is enough for that answer to show.
    if (m_pendingCards.contains(userId))
        return;
    m_pendingCards.append(userId);
    ++m_cardLookups;
    const int generation = m_generation;
    auto fetched = std::make_shared<UserCardInfo>();
    // Detached from any thread before the task fills it; only its values are kept, copied into a
    // new record below.
    fetched->moveToThread(nullptr);
    WebTask::run(
        this,
        [fetched, userId](RequestManager& manager) {
            return manager.getUserCardInfo(userId, fetched.get());
        },
        [this, fetched, userId, generation](bool ok) {
            if (generation != m_generation)
                return; // the session ended meanwhile
            // Only the current generation removes it; dropCards already emptied the list for older
            // ones.
            m_pendingCards.removeOne(userId);
            UserCardInfo* card = &m_emptyCard;
            // An answer about somebody else is no answer.
            if (ok && fetched->userId() == userId) {
                // A copy owned by m_cards and deleted in dropCards, so the shared record can go
                // with the task.
                card = new UserCardInfo;
                card->setUserId(fetched->userId());
                card->setUserName(fetched->userName());
                card->setNickName(fetched->nickName());
                card->setGender(fetched->gender());
                card->setAddress(fetched->address());
                card->setNumFans(fetched->numFans());
                card->setNumConcern(fetched->numConcern());
                card->setNumFriends(fetched->numFriends());
                card->setLatestStatus(fetched->latestStatus());
                card->setIsConcerned(fetched->isConcerned());
                card->setFace(fetched->face());
                m_cards.insert(card->userId(), card);
                // Only records that made it into the cache fetch a face file.
                fetchCardFace(card);
            } else {
                // A failed lookup shows an empty card for that contact and keeps nothing:
                // the next hover asks again.
                resetEmptyCard(userId);
            }
            // Shows only if the mouse is still on this contact, since a Leave or a hide sets the
            // wanted id back to -1.
            if (m_wantedCard == userId) {
                m_wantedCard = -1;
                showCardAt(card, m_wantedAnchor);
            }
        });
}

void ListsWidget::resetEmptyCard(qint64 userId)
{
    // Every field is reset, so nothing of an earlier contact shows on the empty card.
    m_emptyCard.setUserId(userId);
    m_emptyCard.setUserName(QString());
    m_emptyCard.setNickName(QString());
    m_emptyCard.setGender(0);
    m_emptyCard.setAddress(QString());
    m_emptyCard.setNumFans(0);
    m_emptyCard.setNumConcern(0);
    m_emptyCard.setNumFriends(0);
    m_emptyCard.setLatestStatus(QString());
    m_emptyCard.setIsConcerned(0);
    m_emptyCard.setFace(QString());
}

void ListsWidget::fetchCardFace(UserCardInfo* card)
{
    const QUrl url(card->face());
    // An empty or malformed face address downloads nothing.
    if (!url.isValid() || url.isEmpty())
        return;
    auto* download = new HttpGet;
    // A download that fails to start is deleted at once and never tracked.
    if (!download->getFace(url, card->userId())) {
        delete download;
        return;
    }
    m_cardFaces.append(download);
    connect(download, &HttpGet::finish, this, [this, download](qint64 userid) {
        // With -1 the download stays in m_cardFaces until dropCards deletes it.
        if (userid == -1)
            return;
        m_cardFaces.removeOne(download);
        // Same path as a list face, so the rows and an open card both refresh.
        getHeadIconSlot(userid);
    });
}

void ListsWidget::changeStatusSlot(qint64 userid, int from, int status)
{
    Q_UNUSED(from)
    changeStatusesSlot({{userid, status}});
}

void ListsWidget::changeStatusesSlot(const QList<QPair<qint64, int>>& changes)
{
    if (m_ended)
        return;
    for (BaseListWidget* list : shownLists())
        list->setStatuses(changes);
}

void ListsWidget::setOnlineSlot(const QMap<qint64, int>* map)
{
    // Used by the next list that the chain starts.
    m_online = map;
}

void ListsWidget::receiveChatMsgInfoSlot(const stChatMsgInfo& message)
{
    for (BaseListWidget* list : shownLists())
        list->receiveChatMsg(message);
}

void ListsWidget::doneChatMsgSlot(qint64 userid)
{
    for (BaseListWidget* list : shownLists())
        list->doneChatMsgSlot(userid);
}

void ListsWidget::getHeadIconSlot(qint64 userid)
{
    if (userid == -1)
        return;
    for (BaseListWidget* list : shownLists())
        list->getHeadIconSlot(userid);
    // Only a card showing this user's record repaints its face.
    if (m_card->userCardInfo() && m_card->userCardInfo()->userId() == userid)
        m_card->refreshFace();
}

void ListsWidget::addConcernSlot(UserCardInfo* card)
{
    // A followed contact joins the follows list straight away, without a reload.
    if (card)
        m_concerns->addContact(*card);
}

void ListsWidget::cancelConcernSlot(UserCardInfo* card)
{
    // Unfollowing removes the contact from the follows list by id.
    if (card)
        m_concerns->removeContact(card->userId());
}
