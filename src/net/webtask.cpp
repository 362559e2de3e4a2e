#include "webtask.h"

#include "personinfo.h"
#include "requestmanager.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {
QThreadPool* pool()
{
    // A pool of its own: lookups must not queue behind the wallpaper setter, nor it
    // behind a service that answers slowly.
    static QThreadPool* tasks = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return tasks;
}

// Person look-ups, GUI thread only: one request per id however many ask, a few at a time.
struct Waiter
{
    quint64 ticket;
    QPointer<QObject> context;
    WebTask::PersonDone done;
};

struct Lookups
{
    QHash<qint64, QList<Waiter>> waiters; // by id, waiting or running
    QHash<quint64, qint64> tickets;       // ticket → id
    QQueue<qint64> queue;                 // ids not started, in order
    QSet<qint64> running;
    quint64 nextTicket = 1;
    // Changes on abandonLookUps(): answers of the look-ups running then go nowhere.
    quint64 generation = 0;
    // Answers come here, on the GUI thread; it lives as long as the process.
    QObject* home = nullptr;
};

Lookups& lookups()
{
    static Lookups state;
    if (!state.home)
        state.home = new QObject;
    return state;
}

void startLookUps();

void finished(qint64 userid, quint64 generation, const PersonInfo& found, bool ok)
{
    Lookups& state = lookups();
    if (generation != state.generation)
        return;
    state.running.remove(userid);
    const QList<Waiter> waiting = state.waiters.take(userid);
    for (const Waiter& waiter : waiting)
        state.tickets.remove(waiter.ticket);
    // The next ones start before anybody is told: a callback may ask again.
    startLookUps();
    for (const Waiter& waiter : waiting) {
        if (waiter.context && waiter.done)
            waiter.done(found, ok);
    }
}

void startLookUps()
{
    Lookups& state = lookups();
    while (state.running.size() < WebTask::kMaxPersonLookups && !state.queue.isEmpty()) {
        const qint64 userid = state.queue.dequeue();
        auto waiting = state.waiters.find(userid);
        if (waiting == state.waiters.end())
            continue; // withdrawn while it waited
        // Those who asked and are gone wait for nothing.
        waiting->removeIf([&state](const Waiter& waiter) {
            if (waiter.context)
                return false;
            state.tickets.remove(waiter.ticket);
            return true;
        });
        if (waiting->isEmpty()) {
            state.waiters.erase(waiting);
            continue;
        }
        state.running.insert(userid);
        const quint64 generation = state.generation;
        auto person = std::make_shared<PersonInfo>();
        person->setUserId(userid);
        WebTask::run(
            state.home,
            [person, userid](RequestManager& manager) {
                return manager.getPersonInfo(userid, person.get());
            },
            [person, userid, generation](bool ok) {
                person->setUserId(userid);
                finished(userid, generation, *person, ok);
            });
    }
}
} // namespace

void WebTask::run(QObject* context, Work work, Done done)
{
    // Built here, where the session lives, then handed to the worker.
    auto manager = std::make_shared<RequestManager>();
    manager->moveToThread(nullptr);
    auto* watcher = new QFutureWatcher<bool>(context);
    QObject::connect(watcher, &QFutureWatcher<bool>::finished, context,
                     [watcher, done = std::move(done)] {
                         const bool ok = watcher->future().result();
                         watcher->deleteLater();
                         if (done)
                             done(ok);
                     });
    watcher->setFuture(QtConcurrent::run(pool(), [manager, work = std::move(work)]() mutable {
        const bool ok = work(*manager);
        // The manager goes on this thread, with everything the function captured.
        work = nullptr;
        return ok;
    }));
}

quint64 WebTask::lookUpPerson(QObject* context, qint64 userid, PersonDone done)
{
    Lookups& state = lookups();
    const quint64 ticket = state.nextTicket++;
    auto& waiting = state.waiters[userid];
    const bool asked = !waiting.isEmpty();
    waiting.append({ticket, context, std::move(done)});
    state.tickets.insert(ticket, userid);
    if (!asked) {
        state.queue.enqueue(userid);
        startLookUps();
    }
    return ticket;
}

void WebTask::cancelLookUp(quint64 ticket)
{
    Lookups& state = lookups();
    const auto it = state.tickets.constFind(ticket);
    if (it == state.tickets.cend())
        return;
    const qint64 userid = it.value();
    state.tickets.erase(it);
    auto found = state.waiters.find(userid);
    if (found == state.waiters.end())
        return;
    found->removeIf([ticket](const Waiter& waiter) { return waiter.ticket == ticket; });
    if (found->isEmpty() && !state.running.contains(userid)) {
        // Never started, and nobody waits: it does not go out (startLookUps() skips it).
        state.waiters.erase(found);
        state.queue.removeOne(userid);
    }
}

void WebTask::abandonLookUps()
{
    Lookups& state = lookups();
    ++state.generation;
    state.waiters.clear();
    state.tickets.clear();
    state.queue.clear();
    state.running.clear();
}

int WebTask::waitingLookUps()
{
    return int(lookups().queue.size());
}

int WebTask::runningLookUps()
{
    return int(lookups().running.size());
}

void WebTask::waitForIdle()
{
    pool()->waitForDone();
}

bool WebTask::waitForIdle(int msecs)
{
    return pool()->waitForDone(msecs);
}
