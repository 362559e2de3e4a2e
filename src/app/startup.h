#pragma once

#include <QString>
#include <QStringList>

#include <thread>

class MainWidget;
class QApplication;
class QDateTime;
class SingleInstance;

// The process-wide environment of a run: what start-up prepares before the first window
// and what shutdown tears down after the event loop, each in its fixed order.
namespace Startup {

// What the first window needs from the system and can be loaded beside it: on a thread of its
// own, while the GUI thread builds the window, the font database (fontconfig's configuration
// and its list of fonts), the image-format plug-ins the first picture read would otherwise
// load on the GUI thread (both Qt's to share between threads) and the small clock's first
// picture. Made once the application object exists; joined when it goes, before the
// application object does.
class BackgroundWarmUp
{
public:
    BackgroundWarmUp();
    ~BackgroundWarmUp();
    BackgroundWarmUp(const BackgroundWarmUp&) = delete;
    BackgroundWarmUp& operator=(const BackgroundWarmUp&) = delete;

    // Blocks until the loading is done.
    void wait();

private:
    std::thread m_thread;
};

// Application key, working directory, style sheet, plug-in path, logs folder and log thread.
bool prepareEnvironment(QApplication& app);

// The desktop session's end (the session manager or systemd sends SIGTERM), Ctrl+C and a
// closed terminal: the process ends within this time of the first signal, whatever it is
// doing, since the session's log-out waits on it.
constexpr int kTerminationDeadlineMs = 1900;

// From now on SIGTERM, SIGINT and SIGHUP end the program: once a window is attached they take
// its leave path without asking; before that they end start-up (terminationRequested()).
void handleTerminationSignals();
// True once a termination signal has ended start-up before a window was attached.
bool terminationRequested();
// Termination signals leave through `window`, and another start's request shows it.
void attachWindow(MainWidget* window, SingleInstance* instance);

// How long leaving waits for web calls still running (a slow service's look-ups, the
// version check) before it goes on without them: well inside the termination deadline.
constexpr int kLookUpGraceMs = 400;

// logs/veredod-MMddhhmm.log in the data root for a start at `time`.
QString logFilePath(const QDateTime& time);

// Stops the log thread, then deletes the singletons in their order. Each step's name is
// appended to `trace` when given.
void teardown(QStringList* trace = nullptr);

} // namespace Startup
