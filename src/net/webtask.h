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
using PersonDone = std::function<void(const PersonInfo& person, bool ok)>;

void run(QObject* context, Work work, Done done);

// Person look-ups in flight at once; the others wait their turn.
constexpr int kMaxPersonLookups = 2;

// Looks the person up with run(); called on the GUI thread only. `done` gets the record (only
// the id when the service did not answer) and whether the service answered. The record is about
// the asked id, whatever the answer claims. Look-ups of one id that wait or run at the same
// time are one request; at most kMaxPersonLookups run at once, the rest wait in the order
// they were asked. The ticket (> 0) withdraws the call with cancelLookUp().
quint64 lookUpPerson(QObject* context, qint64 userid, PersonDone done);
// `done` of that call is never called; a look-up nobody waits for any more and that has not
// started never goes out. A running one ends on its own.
void cancelLookUp(quint64 ticket);
// Leaving: every waiting look-up is dropped unstarted and nobody hears of any look-up.
void abandonLookUps();
// Person look-ups waiting for their turn, and running.
int waitingLookUps();
int runningLookUps();

// Waits until every started operation has ended; for shutdown and tests.
void waitForIdle();
// The same, for at most `msecs`; true when all had ended.
bool waitForIdle(int msecs);

} // namespace WebTask
