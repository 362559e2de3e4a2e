#pragma once

#include "personinfo.h"
#include "presencechange.h"
#include "stchatmsginfo.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

class ChatWidget;
class ClientSession;

// Makes, tracks and ends the chat windows, by the other user's id. The messages that came
// while no window with their sender was open wait in the signed-in session until the
// conversation is opened; this manager decides, for each received message, whether an open
// window shows it. A window asks the manager to send and says when it closed; the end of the
// session ends every window. GUI thread only.
class ChatManager : public QObject
{
    Q_OBJECT

public:
    static ChatManager* instance();
    // The program keeps the manager to the end; tests start over with a fresh one.
    static void cleanup();

    // The session whose messages the windows show and send; a private, signed-out one until
    // set. Not owned.
    void setSession(ClientSession* session);
    ClientSession* session();

    ChatWidget* chatWidget(qint64 userid) const;
    QMap<qint64, ChatWidget*> chatWidgets() const;
    QMap<qint64, QList<stChatMsgInfo>> waitingMessages();

    // Registers the window for the user, replacing any other.
    void addChatWidget(qint64 userid, ChatWidget* widget);
    // Forgets the user's window, if any; closeChatWidgetSig() in every case.
    void removeChatWidget(qint64 userid);
    void addMessage(qint64 userid, const stChatMsgInfo& msg);
    // Drops the user's waiting messages; doneChatMsgSig() only when there were some.
    void clearMessages(qint64 userid);
    // Tells the user's open window, if any, of the new presence status.
    void changeStatus(qint64 userid, int status);
    // The same for a batch of the session's presence records (one per user).
    void changeStatuses(const QList<PresenceChange>& batch);

    // Shows a received message in its sender's open window (true); false when none is open,
    // and the message is left to wait.
    bool deliver(const stChatMsgInfo& msg);
    // Opens the conversation with the contact: the open window is reused, or a new one that
    // deletes itself when closed is made. The messages waiting from the contact are shown in
    // the order they came and then forgotten; the window is shown, restored and activated.
    ChatWidget* openChat(const PersonInfo& person);
    // Closes every window (leaving, the end of the session); each goes with deleteLater().
    void closeAll();

Q_SIGNALS:
    void closeChatWidgetSig(qint64 userid);
    void doneChatMsgSig(qint64 userid);

private:
    ChatManager() = default;
    ~ChatManager() override;
    void send(ChatWidget* widget, const QString& body);
    void markRefused(qint64 receiverId, int ticket);

    QMap<qint64, ChatWidget*> m_widgets;
    // Each open window as a plain object, for its destroyed() (when it is no ChatWidget any
    // more).
    QHash<const QObject*, qint64> m_objects;
    QPointer<ClientSession> m_session;
    ClientSession* m_ownSession = nullptr;
};
