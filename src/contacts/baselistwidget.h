#pragma once

#include "facecache.h"
#include "listsasyncrequest.h"
#include "mylabel.h"
#include "personinfo.h"
#include "stchatmsginfo.h"

#include <QHash>
#include <QList>
#include <QListWidget>
#include <QMap>
#include <QPair>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QTimer>

#include <memory>

class HttpGet;
class QMenu;
class RequestObject;
class UserCardInfo;

// The list view shared by the four contact lists: pages of 20 entries from the web service
// (at most 100 pages), one row per contact with a face and a two-line label, online
// contacts at the top in full colour and the others below greyed, a pulsing face while a
// contact's messages wait unread, a context menu, and the hover timing that tells the
// owner when to show a contact's user card.
//
// Chats are opened by whoever listens to openChatSig(); the list only says whose.
class BaseListWidget : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;
    static constexpr int kMaxPages = 100;
    static constexpr int kFaceSize = 40;
    static constexpr int kPulseSize = 35;
    static constexpr int kRowHeight = 54;
    // How far the cursor may stray from where a hover began before the card goes.
    static constexpr int kHoverTolerance = 47;
    static constexpr int kHoverMs = 500;
    static constexpr int kPulseMs = 500;
    static constexpr int kControlMs = 1000;
    static constexpr int kMaxFaceDownloads = 4;
    // Senders of messages waiting for their record at most (recent contacts): a screenful.
    static constexpr int kMaxSenderLookups = 12;
    // Rows above and below the visible ones that keep their label, so that a short scroll
    // shows labels already in place.
    static constexpr int kSpareLabelRows = 10;

    explicit BaseListWidget(QWidget* parent = nullptr);
    ~BaseListWidget() override;

    QString listName() const;
    int listType() const { return m_listType; }
    int page() const { return m_page; }
    bool isLoading() const { return m_loading; }

    // Starts loading page after page. `online` (user id → status, 1 on-line) stays the
    // caller's and is only read.
    void startLoading(const QMap<qint64, int>* online);
    // The row the mouse rests on, or none.
    QListWidgetItem* hoveredRow() const { return m_hoveredRow; }
    QListWidgetItem* descriptionRow() const { return m_descriptionRow; }
    // The entry of a row, or none (the description row has none).
    PersonInfo* personOf(QListWidgetItem* row) const { return m_rows.value(row); }
    QListWidgetItem* rowOf(qint64 userId) const { return m_byId.value(userId); }
    int contactCount() const { return int(m_rows.size()); }
    // How many rows carry their label widget now: the visible ones and a few around them.
    int labelledRows() const { return int(m_labelled.size()); }
    // Whether the contact's face pulses for unread messages.
    bool isPulsing(qint64 userId) const { return m_unread.contains(userId); }

    // Presence: status 1 moves the contact to the top in colour, any other value just above
    // the last row, greyed.
    void setStatus(qint64 userId, int status);
    // A batch of presence changes, (user id, status) in the order they came, as one update:
    // the rows are re-ordered once, as if each change had moved its row in turn, and keep
    // their label widgets; ids without a row change nothing.
    void setStatuses(const QList<QPair<qint64, int>>& changes);
    // A contact the user has just followed, from its card.
    void addContact(const UserCardInfo& card);
    void removeContact(qint64 userId);
    // A chat message arrived: the recent-contacts list adds its sender when missing, and
    // every list makes the sender's face pulse until the messages are read.
    void receiveChatMsg(const stChatMsgInfo& message);
    // Ends any loading and drops every row (sign-out).
    void clearList();
    // The session is ending and the list goes with it: clears it, closes its menu, stops its
    // timers and drops what is still on its way; from now on it takes no more work.
    void endSession();
    bool isEnded() const { return m_ended; }
    // The faces painted in the rows; lists of one panel share one, so a face shown in two
    // lists is read and kept once.
    void setFaceCache(std::shared_ptr<FaceCache> cache) { m_faces = std::move(cache); }

Q_SIGNALS:
    void showUserCardSig(bool value, BaseListWidget* list);
    void getListFinishedSig();
    void openChatSig(const PersonInfo& person);

public Q_SLOTS:
    void fillListwigetSlot();
    // The contact's waiting messages were read elsewhere.
    void doneChatMsgSlot(qint64 userid);
    void getHeadIconSlot(qint64 userid);
    void focusInMylabelSlot(MyLabel* label);
    void showUsercardSlot(bool value);
    void clickSlot(QListWidgetItem* item);
    void doubleClickSlot(QListWidgetItem* item);
    void sendMsgSlot();
    void viewRecordSlot();
    void visitHomepageSlot();
    void timeoutSlot();
    void timeoutShowSlot();
    void timeoutControlSlot();
    void requestFinishedSlot(RequestObject* request);
    void visitFinishedSlot(int error);

protected:
    // Asks for the next page: the list kinds' own request (the base only logs).
    virtual void getlists(RequestObject* request);
    // Fills the widget of the empty-list row (the base leaves it empty).
    virtual void fillDescription(QListWidgetItem* row);

    void setListName(const QString& name);
    void setListType(int type) { m_listType = type; }
    bool isRecents() const { return m_listType == 0; }
    // Empties the page buffer, deleting what it holds.
    void clearPageBuffer();
    // The next page of a list kind through the list request.
    void visitNextPage(ListsAsyncRequest::LISTTYPE type);
    // A worker-thread page request reporting to requestFinishedSlot(); the list keeps it
    // until it reports, and ends it when cleared.
    RequestObject* newListRequest();

    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    QList<PersonInfo*> m_pageBuffer;
    ListsAsyncRequest m_request;
    int m_page = 0;

private:
    // A page has been filled: on to the next one, or finished.
    bool pageArrived(bool* more);
    QListWidgetItem* addRow(PersonInfo* person);
    void dropRow(QListWidgetItem* row);
    // Gives the rows in and around the visible part their label and takes it from the others.
    void updateLabels();
    void setLabel(QListWidgetItem* row);
    void setFace(QListWidgetItem* row, qint64 userId, int size, bool online);
    bool isOnline(qint64 userId) const;
    void queueFace(qint64 userId, const QString& url);
    void startFaceDownloads();
    void lookUpSender(qint64 userId);
    void updatePulse();
    PersonInfo* rightClickedPerson() const;

    int m_listType = 4;
    QListWidgetItem* m_nameItem = nullptr;
    QHash<QListWidgetItem*, PersonInfo*> m_rows;
    QHash<qint64, QListWidgetItem*> m_byId;
    // The rows carrying a label, with where they are (kept up to date by the view's model).
    QHash<QListWidgetItem*, QPersistentModelIndex> m_labelled;
    QListWidgetItem* m_descriptionRow = nullptr;
    QListWidgetItem* m_hoveredRow = nullptr;
    QListWidgetItem* m_rightClickedRow = nullptr;
    QPointer<MyLabel> m_focusLabel;
    QPoint m_hoverPos;
    bool m_cardShown = false;
    QTimer m_pulseTimer;
    QTimer m_hoverTimer;
    QTimer m_controlTimer;
    QMenu* m_menu = nullptr;
    const QMap<qint64, int>* m_online = nullptr;
    RequestObject* m_listRequest = nullptr;
    bool m_loading = false;
    int m_generation = 0; // bumped by clearing, so late answers are dropped
    QSet<qint64> m_unread;
    QSet<qint64> m_pulseSmall;
    QHash<qint64, quint64> m_senderLookups; // sender → look-up ticket
    QList<qint64> m_senderOrder;            // oldest first
    QQueue<QPair<qint64, QString>> m_faceQueue;
    QSet<qint64> m_faceWanted;
    QList<QPointer<HttpGet>> m_downloads;
    bool m_ended = false;
    // Shared with the face icons of the rows, which may outlive the list.
    std::shared_ptr<FaceCache> m_faces = std::make_shared<FaceCache>();
};
