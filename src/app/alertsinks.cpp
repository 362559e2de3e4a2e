#include "alertsinks.h"

#include "clientsession.h"
#include "config.h"
#include "desktopnotifier.h"
#include "displaytext.h"
#include "personinfo.h"
#include "webtask.h"

#include <QSet>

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
    // One bubble per sender with the newest of its messages, for the senders who wrote last:
    // a burst from a crowd asks the service about a few of them, not about each.
    QList<stChatMsgInfo> newest;
    QSet<qint64> senders;
    for (auto it = waiting.crbegin(); it != waiting.crend() && newest.size() < kMaxBubbles; ++it) {
        if (!senders.contains(it->senderId)) {
            senders.insert(it->senderId);
            newest.prepend(*it);
        }
    }
    const quint64 epoch = m_session->epoch();
    for (const stChatMsgInfo& message : std::as_const(newest)) {
        const qint64 sender = message.senderId;
        // A bubble shows a line or two: the start of the message, without control or
        // direction-changing characters.
        const QString body = DisplayText::clean(message.body, kBubbleChars);
        const quint64 ticket = WebTask::lookUpPerson(
            this, sender, [this, epoch, sender, body](const PersonInfo& person, bool ok) {
                m_lookups.remove(sender);
                // Read in the meantime, or another account's now: nothing to tell.
                if (!m_session->isCurrent(epoch) || !m_session->waitingMessages().contains(sender))
                    return;
                const QString name = ok && !person.nickName().isEmpty()
                                         ? DisplayText::title(person.nickName())
                                         : QString::number(sender);
                m_notifier()->notifyMessage(sender, name, body);
            });
        // A newer message of the same sender replaces the one still on its way.
        if (m_lookups.contains(sender))
            WebTask::cancelLookUp(m_lookups.take(sender).ticket);
        m_lookups.insert(sender, {ticket, m_nextOrder++});
    }
    // Only the newest few wait for their names; older ones are dropped unasked.
    while (m_lookups.size() > kMaxBubbles) {
        auto oldest = m_lookups.begin();
        for (auto it = m_lookups.begin(); it != m_lookups.end(); ++it) {
            if (it->order < oldest->order)
                oldest = it;
        }
        WebTask::cancelLookUp(oldest->ticket);
        m_lookups.erase(oldest);
    }
}

void DesktopSink::waitingRead(qint64 userid)
{
    if (DesktopNotifier* notifier = m_existing())
        notifier->withdraw(userid);
}

void DesktopSink::sessionEnded()
{
    for (const Pending& pending : std::as_const(m_lookups))
        WebTask::cancelLookUp(pending.ticket);
    m_lookups.clear();
    if (DesktopNotifier* notifier = m_existing())
        notifier->withdrawAll();
}
