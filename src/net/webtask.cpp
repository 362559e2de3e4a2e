#include "webtask.h"

#include "personinfo.h"
#include "requestmanager.h"

#include <QFutureWatcher>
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

void WebTask::lookUpPerson(QObject* context, qint64 userid,
                           std::function<void(const PersonInfo& person, bool ok)> done)
{
    auto person = std::make_shared<PersonInfo>();
    person->setUserId(userid);
    run(
        context,
        [person, userid](RequestManager& manager) {
            return manager.getPersonInfo(userid, person.get());
        },
        [person, userid, done = std::move(done)](bool ok) {
            person->setUserId(userid);
            done(*person, ok);
        });
}

void WebTask::waitForIdle()
{
    pool()->waitForDone();
}
