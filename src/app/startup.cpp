#include "startup.h"

#include "aboutwidget.h"
#include "apppaths.h"
#include "config.h"
#include "desktop.h"
#include "facemanager.h"
#include "logmanager.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "servicesettings.h"
#include "updatemanager.h"
#include "updatewidget.h"
#include "userinfo.h"
#include "webtask.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace Startup {

QString logFilePath(const QDateTime& time)
{
    return AppPaths::logsDir() + QStringLiteral("/veredod-") +
           time.toString(QStringLiteral("MMddhhmm")) + QStringLiteral(".log");
}

bool prepareEnvironment(QApplication& app)
{
    const ServiceSettings service = ServiceSettings::current();
    setApplicationKey(service.appKey);
    RestRequest::setHost(service.restHost);
    // A start without config.ini switches the start with the session on, unless the user
    // already has an entry (and may have switched it off).
    Config::setFirstRunAction([] { Desktop::setAutoRunOnFirstRun(); });

    // Every relative path ("logs", "UserData", "config.ini") resolves against the data root.
    QDir::setCurrent(AppPaths::dataRoot());

    QFile skin(QStringLiteral(":/images/skin.css"));
    const bool opened = skin.open(QIODevice::ReadOnly);
    qDebug() << "open-skin" << opened;
    app.setStyleSheet(opened ? QString::fromUtf8(skin.readAll()) : QString());

    // A newer version is offered before anything else is shown; the about box shows the
    // version this check settles on.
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

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &byte, 1);
}
} // namespace

void quitOnTerminationSignals()
{
    if (g_signalPipe[0] != -1 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[1], &byte, 1);
        qDebug() << "termination signal->quit";
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

void teardown(QStringList* trace)
{
    auto step = [trace](const char* name) {
        if (trace)
            trace->append(QLatin1String(name));
    };
    // Contact and card lookups still running finish before the managers they use go.
    WebTask::waitForIdle();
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
