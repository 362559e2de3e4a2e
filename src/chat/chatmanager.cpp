#include "chatmanager.h"

#include "chatwidget.h"

namespace {
ChatManager* g_instance = nullptr;
}

ChatManager* ChatManager::instance()
{
    if (!g_instance)
        g_instance = new ChatManager;
    return g_instance;
}

void ChatManager::cleanup()
{
    delete g_instance;
    g_instance = nullptr;
}

ChatWidget* ChatManager::chatWidget(qint64 userid) const
{
    return m_widgets.value(userid, nullptr);
}

void ChatManager::addChatWidget(qint64 userid, ChatWidget* widget)
{
    m_widgets.insert(userid, widget);
}

void ChatManager::removeChatWidget(qint64 userid)
{
    m_widgets.remove(userid);
    Q_EMIT closeChatWidgetSig(userid);
}

void ChatManager::addMessage(qint64 userid, const stChatMsgInfo& msg)
{
    m_waiting[userid].append(msg);
}

void ChatManager::clearMessages(qint64 userid)
{
    if (m_waiting.remove(userid) > 0)
        Q_EMIT doneChatMsgSig(userid);
}

void ChatManager::changeStatus(qint64 userid, int status)
{
    if (ChatWidget* widget = chatWidget(userid))
        widget->setStatus(status);
}

bool ChatManager::deliver(const stChatMsgInfo& msg)
{
    if (ChatWidget* widget = chatWidget(msg.senderId)) {
        widget->showMessage(msg);
        return true;
    }
    addMessage(msg.senderId, msg);
    return false;
}

ChatWidget* ChatManager::openChat(const PersonInfo& person)
{
    const qint64 userid = person.userId();
    ChatWidget* widget = chatWidget(userid);
    if (!widget) {
        widget = new ChatWidget(person);
        widget->setAttribute(Qt::WA_DeleteOnClose);
    }
    for (const stChatMsgInfo& msg : m_waiting.value(userid))
        widget->showMessage(msg);
    clearMessages(userid);
    widget->showNormal();
    widget->raise();
    widget->activateWindow();
    return widget;
}
