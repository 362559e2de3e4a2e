#pragma once

#include <QObject>

#include <functional>

class PersonInfo;
class RequestManager;

// One blocking request-manager operation run on the thread pool with a manager of its own,
// so that a slow service never holds the GUI thread; `done` gets its result on the thread
// of `context`. The manager takes the application key and the session token when the task
// is started. When `context` goes first, `done` is never called and the operation ends on
// its own, owning whatever its function captured.
namespace WebTask {

using Work = std::function<bool(RequestManager&)>;
using Done = std::function<void(bool ok)>;

void run(QObject* context, Work work, Done done);

// Looks the person up with run(); `done` gets the record (only the id when the service did
// not answer) and whether the service answered. The record is about the asked id, whatever
// the answer claims.
void lookUpPerson(QObject* context, qint64 userid,
                  std::function<void(const PersonInfo& person, bool ok)> done);

// Waits until every started operation has ended; for shutdown and tests.
void waitForIdle();

} // namespace WebTask
