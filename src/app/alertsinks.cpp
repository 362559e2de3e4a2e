#include "alertsinks.h"

#include "clientsession.h"
#include "config.h"
#include "desktopnotifier.h"
#include "personinfo.h"
#include "webtask.h"

void SoundSink::messagesArrived(const QList<stChatMsgInfo>& batch, const QList<stChatMsgInfo>&)
{
    if (!batch.isEmpty() && Config::instance()->soundNotify() && m_play)
        m_play();
}

DesktopSink::DesktopSink(ClientSession* session, Check needed, NotifierGetter notifier,
                         NotifierGetter existing, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_needed(std::move(needed))
    , m_notifier(std::move(notifier))
    , m_existing(std::move(existing))
{
}

void DesktopSink::messagesArrived(const QList<stChatMsgInfo>&, const QList<stChatMsgInfo>& waiting)
{
    if (waiting.isEmpty() || !m_needed || !m_needed())
        return;
    // One bubble per sender, with the newest of its messages.
    const quint64 epoch = m_session->epoch();
    for (const stChatMsgInfo& newest : ClientSession::newestPerSender(waiting)) {
        const qint64 sender = newest.senderId;
        const QString body = newest.body;
        WebTask::lookUpPerson(
            this, sender, [this, epoch, sender, body](const PersonInfo& person, bool ok) {
                // Read in the meantime, or another account's now: nothing to tell.
                if (!m_session->isCurrent(epoch) || !m_session->waitingMessages().contains(sender))
                    return;
                const QString name = ok && !person.nickName().isEmpty() ? person.nickName()
                                                                        : QString::number(sender);
                m_notifier()->notifyMessage(sender, name, body);
            });
    }
}

void DesktopSink::waitingRead(qint64 userid)
{
    if (DesktopNotifier* notifier = m_existing())
        notifier->withdraw(userid);
}

void DesktopSink::sessionEnded()
{
    if (DesktopNotifier* notifier = m_existing())
        notifier->withdrawAll();
}
