#include "onlinereminders.h"

#include "clientsession.h"
#include "onlinewidget.h"
#include "personinfo.h"
#include "webtask.h"

#include <QTimer>

OnlineReminders::OnlineReminders(ClientSession* session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
}

OnlineReminders::~OnlineReminders()
{
    clear();
}

void OnlineReminders::prune()
{
    for (Place& place : m_places) {
        if (place.used && !place.ticket && !place.widget && !place.holding)
            place = Place();
    }
}

int OnlineReminders::taken() const
{
    int count = 0;
    for (const Place& place : m_places) {
        if (place.used && (place.ticket || place.widget || place.holding))
            ++count;
    }
    return count;
}

QList<OnlineWidget*> OnlineReminders::shown() const
{
    QList<OnlineWidget*> up;
    for (const Place& place : m_places) {
        if (place.widget)
            up.append(place.widget);
    }
    return up;
}

void OnlineReminders::cameOnline(const QList<qint64>& userids)
{
    prune();
    const quint64 epoch = m_session->epoch();
    // The newest first: they are the ones the user is told about when places are few.
    for (auto it = userids.crbegin(); it != userids.crend(); ++it) {
        const qint64 userid = *it;
        int free = -1;
        bool already = false;
        for (int i = 0; i < kMaxShown; ++i) {
            already = already || (m_places[i].used && m_places[i].userid == userid);
            if (free < 0 && !m_places[i].used)
                free = i;
        }
        if (already)
            continue;
        if (free < 0)
            return; // every place taken: the rest of the batch goes untold
        Place& place = m_places[free];
        place.used = true;
        place.userid = userid;
        place.serial = ++m_serial;
        place.ticket = WebTask::lookUpPerson(
            this, userid, [this, free, userid, epoch](const PersonInfo& found, bool ok) {
                Place& waited = m_places[free];
                if (waited.userid != userid)
                    return;
                waited.ticket = 0;
                if (!m_session->isCurrent(epoch)) {
                    waited = Place();
                    return;
                }
                if (!ok) {
                    // No reminder, but the place stays taken as long as one would have: a
                    // crowd the service does not know cannot ask again and again.
                    const quint64 serial = waited.serial;
                    waited.holding = true;
                    QTimer::singleShot(kFailedHoldMs, this, [this, free, serial] {
                        if (m_places[free].serial == serial)
                            m_places[free] = Place();
                    });
                    return;
                }
                // The reminder's contact is on-line, whatever the record says.
                PersonInfo person = found;
                person.setOnline(true);
                show(free, person);
            });
    }
}

void OnlineReminders::show(int index, const PersonInfo& person)
{
    auto* reminder = new OnlineWidget;
    reminder->setAttribute(Qt::WA_DeleteOnClose);
    // Stacked above each other, so that none hides another.
    reminder->setStackIndex(index);
    reminder->setPerson(&person);
    connect(reminder, &OnlineWidget::openChatSig, this, &OnlineReminders::openChatSig);
    // The place lets go of its reminder by serial: during `destroyed` the reminder is no
    // longer an OnlineWidget, so its pointer is cleared here rather than read.
    const quint64 serial = m_places[index].serial;
    connect(reminder, &QObject::destroyed, this, [this, index, serial] {
        if (m_places[index].serial == serial)
            m_places[index].widget.clear();
        prune();
    });
    m_places[index].widget = reminder;
    Q_EMIT reminderShown(reminder);
    reminder->show();
}

void OnlineReminders::clear()
{
    for (Place& place : m_places) {
        if (place.ticket)
            WebTask::cancelLookUp(place.ticket);
        if (place.widget) {
            place.widget->hide();
            place.widget->deleteLater();
        }
        place = Place();
    }
}
