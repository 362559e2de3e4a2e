#pragma once

#include "personinfo.h"
#include "stchatmsginfo.h"
#include "usercardinfo.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class BaseListWidget;
class HttpGet;
class ConcernsWidget;
class FansWidget;
class FriendsWidget;
class RecentsWidget;
class UserCard;

namespace Ui {
class ListsWidget;
}

// The contact-list panel of the main window: recent contacts, follows and friends behind a
// row of tabs (the fans list is built but not shown), loaded one after the other at
// sign-in, kept up to date by presence, chat messages and follow changes, and the one
// user card, placed beside the contact under the mouse.
class ListsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ListsWidget(QWidget* parent = nullptr);
    ~ListsWidget() override;

    // Loads recent contacts, then friends, then follows, each starting when the one before
    // has finished; `online` (user id → status, 1 on-line) stays the caller's and is only read.
    void getPersonList(const QMap<qint64, int>* online);
    // Sign-out: ends the loading chain at once, drops every row and card record.
    void clearLists();
    // The session ends and the panel is deleted next (deleteLater): closes the card, its
    // box and any context menu, stops the timers, and drops every answer still on its way
    // (pages, faces, person and card lookups). The panel takes no more work after it.
    void endSession();
    bool isEnded() const { return m_ended; }

    RecentsWidget* recents() const { return m_recents; }
    ConcernsWidget* concerns() const { return m_concerns; }
    FansWidget* fans() const { return m_fans; }
    FriendsWidget* friends() const { return m_friends; }
    UserCard* userCard() const { return m_card; }
    // A contact's card record in this session's cache, or none.
    UserCardInfo* cachedCard(qint64 userId) const { return m_cards.value(userId); }
    // Card lookups started this session.
    int cardLookups() const { return m_cardLookups; }

Q_SIGNALS:
    void getFinishedSig();
    // A contact was activated in a list: open (or raise) the chat with them, show what
    // waits from them, and report them read through doneChatMsgSlot().
    void openChatSig(const PersonInfo& person);

public Q_SLOTS:
    void changeStatusSlot(qint64 userid, int from, int status);
    // A batch of presence changes, (user id, status) in the order they came: one update of
    // each list.
    void changeStatusesSlot(const QList<QPair<qint64, int>>& changes);
    void setOnlineSlot(const QMap<qint64, int>* map);
    void addConcernSlot(UserCardInfo* card);
    void receiveChatMsgInfoSlot(const stChatMsgInfo& message);
    void doneChatMsgSlot(qint64 userid);

private Q_SLOTS:
    void clickSlot(bool checked);
    void showUserCardSlot(bool value, BaseListWidget* list);
    void cancelConcernSlot(UserCardInfo* card);
    void getHeadIconSlot(qint64 userid);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<BaseListWidget*> shownLists() const;
    void showCardAt(UserCardInfo* card, const QPoint& anchor);
    void lookUpCard(qint64 userId);
    void fetchCardFace(UserCardInfo* card);
    void resetEmptyCard(qint64 userId);
    // Forgets every card record and lookup, and ends the card faces on their way.
    void dropCards();

    Ui::ListsWidget* ui;
    RecentsWidget* m_recents = nullptr;
    ConcernsWidget* m_concerns = nullptr;
    FansWidget* m_fans = nullptr;
    FriendsWidget* m_friends = nullptr;
    UserCard* m_card = nullptr;
    QHash<qint64, UserCardInfo*> m_cards;
    // What the card shows after a failed lookup: one record, reused, never cached.
    UserCardInfo m_emptyCard;
    const QMap<qint64, int>* m_online = nullptr;
    bool m_cleared = false;
    // The card asked for while its record is on its way, and where it goes.
    qint64 m_wantedCard = -1;
    QPoint m_wantedAnchor;
    QList<qint64> m_pendingCards;
    QList<QPointer<HttpGet>> m_cardFaces;
    int m_cardLookups = 0;
    int m_generation = 0;
    bool m_ended = false;
};
