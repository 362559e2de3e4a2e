/*
 * Keeps the program's one chat manager, made on first use. It binds itself to one ClientSession
 * through a router callback and four signal connections. It keeps two maps of the open windows,
 * one by user id and one by object, which addChatWidget() and removeChatWidget() keep in step.
 * Received messages reach deliver() through the router, and those it turns down wait in the
 * session until openChat() takes them. A send goes from a window's sendMsgSig to the session's
 * sendTalk(), and the ticket that comes back lets a later sendRefused mark that message.
 */
#include "chatmanager.h"

#include "chatwidget.h"
#include "clientsession.h"

namespace {
ChatManager* g_instance = nullptr;
}

ChatManager* ChatManager::instance()
{
    // The first call makes the manager with no parent, so only cleanup() deletes it.
    if (!g_instance)
        g_instance = new ChatManager;
    return g_instance;
}

void ChatManager::cleanup()
{
    delete g_instance;
    g_instance = nullptr;
}

ChatManager::~ChatManager()
{
    // The windows outlive the manager: their connections to it are cut here, before its maps go
    // away.
    for (ChatWidget* widget : std::as_const(m_widgets))
        disconnect(widget, nullptr, this, nullptr);
    // The session may outlive the manager; left in place, its router lambda would still call
    // deliver() on this deleted object.
    if (m_session)
        m_session->setRouter({});
}

void ChatManager::setSession(ClientSession* session)
{
    // The old session loses its connections and its router first, so it no longer reaches this
    // manager.
    if (m_session) {
        disconnect(m_session, nullptr, this, nullptr);
        m_session->setRouter({});
    }
    m_session = session;
    // A null session leaves the manager unbound; session() then falls back to a private one.
    if (!session)
        return;
    // The router returns what deliver() returns: true when a window showed the message, false when
    // it must wait.
    session->setRouter([this](const stChatMsgInfo& msg) { return deliver(msg); });
    connect(session, &ClientSession::presenceArrived, this, &ChatManager::changeStatuses);
    connect(session, &ClientSession::waitingRead, this, &ChatManager::doneChatMsgSig);
    connect(session, &ClientSession::sendRefused, this, &ChatManager::markRefused);
    // Nothing typed into a window of the old account may go out as the next one.
    connect(session, &ClientSession::signedOut, this, &ChatManager::closeAll);
}

ClientSession* ChatManager::session()
{
    // m_session is a QPointer, so a set session that was deleted falls through to the private one.
    if (m_session)
        return m_session;
    // The private session is made once, is parented to the manager, and is bound with setSession()
    // like any other.
    if (!m_ownSession) {
        m_ownSession = new ClientSession(this);
        setSession(m_ownSession);
    }
    return m_ownSession;
}

ChatWidget* ChatManager::chatWidget(qint64 userid) const
{
    return m_widgets.value(userid);
}

QMap<qint64, ChatWidget*> ChatManager::chatWidgets() const
{
    return m_widgets;
}

QMap<qint64, QList<stChatMsgInfo>> ChatManager::waitingMessages()
{
    return session()->waitingMessages();
}

void ChatManager::addChatWidget(qint64 userid, ChatWidget* widget)
{
    ChatWidget* old = chatWidget(userid);
    // Registering the same window again changes nothing, so its connections are not made twice.
    if (old == widget)
        return;
    // A replaced window keeps running but no longer talks to the manager; it is neither closed nor
    // deleted here.
    if (old) {
        disconnect(old, nullptr, this, nullptr);
        m_objects.remove(old);
    }
    m_widgets.insert(userid, widget);
    m_objects.insert(widget, userid);
    connect(widget, &ChatWidget::sendMsgSig, this,
            [this, widget](const QString& body) { send(widget, body); });
    connect(widget, &ChatWidget::closedSig, this, [this, widget](qint64 id) {
        // A close from a window that no longer holds this id leaves the map alone.
        if (chatWidget(id) == widget)
            removeChatWidget(id);
    });
    // A window deleted without being closed goes from the map too.
    connect(widget, &QObject::destroyed, this, [this](QObject* gone) {
        const auto it = m_objects.constFind(gone);
        // Not found means the window was already removed or replaced, so closeChatWidgetSig is not
        // emitted twice.
        if (it == m_objects.cend())
            return;
        const qint64 id = it.value();
        m_objects.erase(it);
        m_widgets.remove(id);
        Q_EMIT closeChatWidgetSig(id);
    });
}

void ChatManager::removeChatWidget(qint64 userid)
{
    if (ChatWidget* widget = m_widgets.take(userid)) {
        // Disconnecting first keeps this window's later destroyed() from emitting
        // closeChatWidgetSig a second time.
        disconnect(widget, nullptr, this, nullptr);
        m_objects.remove(widget);
    }
    Q_EMIT closeChatWidgetSig(userid);
}

void ChatManager::addMessage(qint64 userid, const stChatMsgInfo& msg)
{
    // The message is stored under the given id, overriding whatever sender it carried.
    stChatMsgInfo kept = msg;
    kept.senderId = userid;
    session()->addWaiting(kept);
}

void ChatManager::clearMessages(qint64 userid)
{
    // The session says waitingRead(), which becomes doneChatMsgSig().
    session()->takeWaiting(userid);
}

void ChatManager::changeStatus(qint64 userid, int status)
{
    if (ChatWidget* widget = chatWidget(userid))
        widget->setStatus(status);
}

void ChatManager::changeStatuses(const QList<PresenceChange>& batch)
{
    // Few windows, many records: ask each open window's contact, not each record.
    if (m_widgets.isEmpty())
        return;
    // Example: 500 records and 3 open windows give at most 3 setStatus() calls, each with the last
    // record for that user. Otherwise each record passes through in order, and a user listed twice
    // ends with the later status.
    if (batch.size() > m_widgets.size()) {
        QHash<qint64, int> last;
        for (const PresenceChange& change : batch) {
            if (m_widgets.contains(change.userid))
                last.insert(change.userid, change.status);
        }
        for (auto it = last.cbegin(); it != last.cend(); ++it)
            changeStatus(it.key(), it.value());
        return;
    }
    for (const PresenceChange& change : batch)
        changeStatus(change.userid, change.status);
}

bool ChatManager::deliver(const stChatMsgInfo& msg)
{
    if (ChatWidget* widget = chatWidget(msg.senderId)) {
        widget->showMessage(msg);
        return true;
    }
    return false;
}

ChatWidget* ChatManager::openChat(const PersonInfo& person)
{
    const qint64 userid = person.userId();
    ChatWidget* widget = chatWidget(userid);
    if (!widget) {
        PersonInfo shown = person;
        // What the server last said decides, when it said anything of this contact.
        ClientSession* current = session();
        // Only a signed-in session that has reported this user overrides the contact's online
        // flag.
        if (current->isSignedIn() && current->onlineMap().contains(userid))
            shown.setOnline(current->isOnline(userid));
        widget = new ChatWidget(shown);
        // Closing deletes the window, and its destroyed() then removes it from both maps.
        widget->setAttribute(Qt::WA_DeleteOnClose);
        addChatWidget(userid, widget);
    }
    // Taken on every call, a reused window included, so each waiting message is shown once.
    const QList<stChatMsgInfo> waiting = session()->takeWaiting(userid);
    for (const stChatMsgInfo& msg : waiting)
        widget->showMessage(msg);
    widget->showNormal();
    widget->raise();
    widget->activateWindow();
    return widget;
}

void ChatManager::closeAll()
{
    // A copy, because removeChatWidget() changes m_widgets during the loop.
    const QMap<qint64, ChatWidget*> open = chatWidgets();
    for (auto it = open.cbegin(); it != open.cend(); ++it) {
        ChatWidget* widget = it.value();
        removeChatWidget(it.key());
        // Out of sight now, gone once the event loop is back: a window may be deep in its own
        // handling (a key press, a box) when the session ends.
        widget->endConversation();
        widget->deleteLater();
    }
}

void ChatManager::send(ChatWidget* widget, const QString& body)
{
    // The window keeps a positive ticket so that a later refusal can mark that message; ticket 0
    // shows the message as unsent at once.
    const int ticket = session()->sendTalk(widget->userId(), body);
    widget->showOwnMessage(body, ticket);
}

void ChatManager::markRefused(qint64 receiverId, int ticket)
{
    // A refusal for a window that has since closed is dropped.
    if (ChatWidget* widget = chatWidget(receiverId))
        widget->markNotSent(ticket);
}
