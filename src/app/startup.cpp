#include "startup.h"

#include "aboutwidget.h"
#include "apppaths.h"
#include "clock.h"
#include "config.h"
#include "desktop.h"
#include "facemanager.h"
#include "logmanager.h"
#include "mainwidget.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "servicesettings.h"
#include "singleinstance.h"
#include "skin.h"
#include "updatemanager.h"
#include "updatewidget.h"
#include "userinfo.h"
#include "webtask.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFontDatabase>
#include <QImageReader>
#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Startup {

namespace {
constexpr int kMmapThreshold = 128 * 1024;
} // namespace

BackgroundWarmUp::BackgroundWarmUp()
    : m_thread([] {
        // The database is filled once, under Qt's lock: the GUI thread's first text waits
        // for this instead of doing it again.
        QFontDatabase::families();
        // Asking a reader about a built-in PNG by its file name makes Qt load every image
        // plug-in to ask each whether it reads the format; Qt hands the plug-ins to the
        // GUI thread.
        QImageReader(QStringLiteral(":/images/check-off.png")).canRead();
        // The small clock's picture until the first photo, needed when the window shows.
        Skin::preparePicture(Clock::defaultPicturePath());
    })
{
}

BackgroundWarmUp::~BackgroundWarmUp()
{
    wait();
}

void BackgroundWarmUp::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

QString logFilePath(const QDateTime& time)
{
    return AppPaths::logsDir() + QStringLiteral("/veredod-") +
           time.toString(QStringLiteral("MMddhhmm")) + QStringLiteral(".log");
}

bool prepareEnvironment(QApplication& app)
{
    // Large blocks (a decoded photo: 4 MB a minute; the small clock's pictures, about 200 KB
    // each) are mapped and given back to the system when freed, instead of leaving holes in the
    // heap that it keeps. Left to itself, glibc raises this threshold after the first such
    // block is freed and then keeps every later one in the heap once it is freed.
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);

    const ServiceSettings service = ServiceSettings::current();
    setApplicationKey(service.appKey);
    RestRequest::setHost(service.restHost);
    // A start without config.ini switches the start with the session on, unless the user
    // already has an entry (and may have switched it off).
    Config::setFirstRunAction([] { Desktop::setAutoRunOnFirstRun(); });

    // Every relative path ("logs", "UserData", "config.ini") resolves against the data root.
    QDir::setCurrent(AppPaths::dataRoot());

    // Only the base sheet is the application's; each window sets its own rules on itself.
    const QString skin = Skin::text(Skin::Sheet::Base);
    qDebug() << "open-skin" << !skin.isEmpty();
    app.setStyleSheet(skin);
    QFont font = QApplication::font();
    font.setFamilies(Skin::fontFamilies());
    QApplication::setFont(font);

    // The version is asked off the GUI thread: the first window shows at once and an offer
    // comes beside it when the answer does. The about box shows the version the check
    // settles on.
    AboutWidget::setVersionProvider(&UpdateManager::currentVersion);
    UpdateWidget::offerAtStart();

    QCoreApplication::addLibraryPath(AppPaths::pluginsDir());

    // Qt 6 reads and writes UTF-8 throughout; there is no codec to set.

    // The picture cache's folders are prepared by the face manager's construction.
    FaceManager::setCacheRoot(AppPaths::cacheDir());
    FaceManager::instance();

    QDir().mkpath(AppPaths::logsDir());
    LogManager::instance()->setLogFile(logFilePath(QDateTime::currentDateTime()));
    return true;
}

namespace {
int g_signalPipe[2] = {-1, -1};
std::atomic<int> g_firstSignal{0};
timer_t g_deadline{};
bool g_haveDeadline = false;
bool g_requested = false;
QPointer<MainWidget> g_window;

void onDeadline(int)
{
    static const char text[] = "veredod: still running after a termination signal; ending now\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
    // The status the shell gives a process that signal ended: the leave path did not finish.
    ::_exit(128 + g_firstSignal.load());
}

void onSignal(int sig)
{
    // Only async-signal-safe work here; the event loop does the rest.
    const int savedErrno = errno;
    int none = 0;
    if (g_firstSignal.compare_exchange_strong(none, sig) && g_haveDeadline) {
        // Armed here rather than on the GUI thread: that may be stuck, or have no event loop
        // yet (the start-up update check).
        itimerspec at = {};
        at.it_value.tv_sec = kTerminationDeadlineMs / 1000;
        at.it_value.tv_nsec = long(kTerminationDeadlineMs % 1000) * 1000000L;
        ::timer_settime(g_deadline, 0, &at, nullptr);
    }
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &byte, 1);
    errno = savedErrno;
}

void onTerminationRequest(int sig)
{
    if (g_window) {
        qDebug() << "termination signal->" << sig << "leaving";
        // The session is ending: no question about open chat windows, whatever the tray and
        // the close rule would make of a close.
        g_window->leaveWithoutAsking();
        return;
    }
    qDebug() << "termination signal->" << sig << "during start-up";
    g_requested = true;
    // A dialog of start-up (the update offer) returns now; main() builds no window.
    QCoreApplication::exit(0);
}
} // namespace

void handleTerminationSignals()
{
    if (g_signalPipe[0] != -1 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    // A burst of signals must never block the handler, nor the reader.
    for (int fd : g_signalPipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char bytes[16];
        const ssize_t n = ::read(g_signalPipe[1], bytes, sizeof bytes);
        if (n > 0)
            onTerminationRequest(bytes[n - 1]);
    });

    struct sigaction deadline = {};
    deadline.sa_handler = onDeadline;
    sigemptyset(&deadline.sa_mask);
    ::sigaction(SIGALRM, &deadline, nullptr);
    sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    g_haveDeadline = ::timer_create(CLOCK_MONOTONIC, &event, &g_deadline) == 0;
    if (!g_haveDeadline)
        qDebug() << "termination: no deadline timer, errno" << errno;

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // One termination signal at a time on a thread; a second one waits for the first.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

bool terminationRequested()
{
    return g_requested;
}

void attachWindow(MainWidget* window, SingleInstance* instance)
{
    g_window = window;
    if (!instance)
        return;
    // Leaving, by any path, ends the answers at once.
    QObject::connect(window, &MainWidget::closeSig, instance, &SingleInstance::release);
    QObject::connect(instance, &SingleInstance::showRequested, window, [window] {
        if (window->program()->isLeaving())
            return;
        qDebug() << "another start asked for the window";
        window->showNormal();
        window->raise();
        window->activateWindow();
    });
}

void teardown(QStringList* trace)
{
    auto step = [trace](const char* name) {
        if (trace)
            trace->append(QLatin1String(name));
    };
    // Look-ups not started never will; those running get a moment to end, but a slow service
    // does not hold the leaving: they use managers of their own, none of the singletons.
    WebTask::abandonLookUps();
    if (!WebTask::waitForIdle(kLookUpGraceMs))
        qDebug() << "teardown: web calls still running, left behind";
    // The start-up offer, if still open, goes before the manager it shows.
    delete UpdateWidget::startDialog();
    LogManager::instance()->stop();
    LogManager::destroyInstance();
    step("log");
    FaceManager::cleanup();
    step("facemanager");
    Config::destroy();
    step("config");
    UserInfo::cleanup();
    step("userinfo");
    RequestManager::cleanup();
    step("requestmanager");
    // Last: it holds the version record the about box reads until the very end.
    UpdateManager::destroy();
    step("updatemanager");
}

} // namespace Startup
