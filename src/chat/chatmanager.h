#pragma once

#include "personinfo.h"
#include "stchatmsginfo.h"

#include <QList>
#include <QMap>
#include <QObject>

class ChatWidget;

// Which chat windows are open, by the other user's id, and the messages that came while no
// window with their sender was open, until the conversation is opened. GUI thread only.
class ChatManager : public QObject
{
    Q_OBJECT

public:
    static ChatManager* instance();
    // The program keeps the manager to the end; tests start over with a fresh one.
    static void cleanup();

    ChatWidget* chatWidget(qint64 userid) const;
    QMap<qint64, ChatWidget*> chatWidgets() const { return m_widgets; }
    QMap<qint64, QList<stChatMsgInfo>> waitingMessages() const { return m_waiting; }

    // Registers the window for the user, replacing any other.
    void addChatWidget(qint64 userid, ChatWidget* widget);
    // Forgets the user's window, if any; closeChatWidgetSig() in every case.
    void removeChatWidget(qint64 userid);
    void addMessage(qint64 userid, const stChatMsgInfo& msg);
    // Drops the user's waiting messages; doneChatMsgSig() only when there were some.
    void clearMessages(qint64 userid);
    // Tells the user's open window, if any, of the new presence status.
    void changeStatus(qint64 userid, int status);

    // A received message: shown at once by its sender's open window (true), otherwise kept
    // until the conversation is opened (false), so a sender with an open window never has
    // waiting messages.
    bool deliver(const stChatMsgInfo& msg);
    // Opens the conversation with the contact: the open window is reused, or a new one that
    // deletes itself when closed is made. The messages waiting from the contact are shown in
    // the order they came and then forgotten; the window is shown, restored and activated.
    ChatWidget* openChat(const PersonInfo& person);

Q_SIGNALS:
    void closeChatWidgetSig(qint64 userid);
    void doneChatMsgSig(qint64 userid);

private:
    ChatManager() = default;

    QMap<qint64, ChatWidget*> m_widgets;
    QMap<qint64, QList<stChatMsgInfo>> m_waiting;
};
