#pragma once

#include <QString>
#include <QStringList>

class QApplication;
class QDateTime;

// The process-wide environment of a run: what start-up prepares before the first window
// and what shutdown tears down after the event loop, each in its fixed order.
namespace Startup {

// Application key, working directory, style sheet, plug-in path, logs folder and log thread.
bool prepareEnvironment(QApplication& app);

// SIGTERM, SIGINT and SIGHUP end the event loop, so that a session's end or a stop of the
// run script still runs the orderly shutdown.
void quitOnTerminationSignals();

// logs/veredod-MMddhhmm.log in the data root for a start at `time`.
QString logFilePath(const QDateTime& time);

// Stops the log thread, then deletes the singletons in their order. Each step's name is
// appended to `trace` when given.
void teardown(QStringList* trace = nullptr);

} // namespace Startup
