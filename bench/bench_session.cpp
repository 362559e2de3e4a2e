// The program signed in with a large address book: the main window built as main() builds it,
// signed in as "demo" against kalvo-service with 2,000 more contacts, each of the three shown
// lists scrolled to its end a page at a time (every row painted, every face asked for), then
// the resident memory once the event loop has settled. Then the running session: the photos
// change every minute and another demo account writes to demo every second through the demo
// console; the resident memory after the last minute against after the first:
//   bench_session [minutes]
// minutes: the length of the running part (default 10, at least 2). Starts its own
// kalvo-service on free loopback ports; the program's settings, skin and log file live in a
// temporary home.
#include "chatmanager.h"
#include "clientsession.h"
#include "concernswidget.h"
#include "config.h"
#include "friendswidget.h"
#include "isolatedhome.h"
#include "listswidget.h"
#include "mainwidget.h"
#include "recentswidget.h"
#include "serviceprocess.h"
#include "servicesettings.h"
#include "startup.h"
#include "testsession.h"
#include "webtask.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {
const QString kPassword = QStringLiteral("demo123");
constexpr int kDemoContacts = 2000;
constexpr int kWaitMs = 120000;

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Shows the list's tab and scrolls it to the end a page at a time, each page painted and its
// faces asked for before the next.
bool browse(ListsWidget* lists, const char* tab, BaseListWidget* list)
{
    auto* button = lists->findChild<QAbstractButton*>(QString::fromLatin1(tab));
    if (!button)
        return false;
    button->click();
    if (!QTest::qWaitFor([list] { return list->isVisible(); }, kWaitMs))
        return false;
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(0);
    QTest::qWait(50);
    while (bar->value() < bar->maximum()) {
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        QTest::qWait(20);
    }
    return true;
}

// Start-up talks before the log file takes over; the figures should stand alone.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    qInstallMessageHandler(quiet);

    ServiceProcess service;
    service.setExtraArguments({QStringLiteral("--demo-contacts"), QString::number(kDemoContacts)});
    if (!service.start()) {
        std::fprintf(stderr, "bench_session: %s\n", qPrintable(service.lastError()));
        return 1;
    }
    IsolatedHome home;
    if (!home.writeServiceSettings(service.host())) {
        std::fprintf(stderr, "bench_session: cannot write the service settings\n");
        return 1;
    }
    Startup::prepareEnvironment(app);
    Config::instance()->setAutoLogin(false);
    Config::instance()->save();

    // A modal box (a hotkey another program holds, a failed connection) would hold the run for
    // good: closed at once, and told.
    int modals = 0;
    QTimer modalWatch;
    modalWatch.setInterval(500);
    QObject::connect(&modalWatch, &QTimer::timeout, [&modals] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ++modals;
            modal->reject();
        }
    });
    modalWatch.start();

    auto* window = new MainWidget;
    window->setSoundPlayer([] {});
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    ClientSession* session = window->session();
    int loaded = 0;
    QObject::connect(session, &ClientSession::webSignInFinished, window, [&](bool ok) {
        if (ok)
            QObject::connect(window->lists(), &ListsWidget::getFinishedSig, window,
                             [&] { ++loaded; });
    });
    session->signIn(QStringLiteral("demo"), TestSession::passwordHash(kPassword), applicationKey());
    if (!QTest::qWaitFor([&] { return loaded == 3; }, kWaitMs) || !window->isLoggedIn()) {
        std::fprintf(stderr, "bench_session: the lists did not load\n");
        return 1;
    }
    ListsWidget* lists = window->lists();
    const int rows = lists->concerns()->contactCount();
    if (!browse(lists, "btn_recents", lists->recents()) ||
        !browse(lists, "btn_friends", lists->friends()) ||
        !browse(lists, "btn_concerns", lists->concerns())) {
        std::fprintf(stderr, "bench_session: the lists' tabs have changed\n");
        return 1;
    }
    WebTask::waitForIdle();
    QTest::qWait(3000);
    const long browsedKb = residentKb();
    std::printf("contacts in the follows list: %d; resident memory after browsing the three "
                "lists: %.1f MB\n",
                rows, browsedKb / 1024.0);
    std::printf("session/2000 contacts browsed memory MB: %.1f\n", browsedKb / 1024.0);
    std::fflush(stdout);

    // A message a second, the writers taking turns, through the demo console.
    QNetworkAccessManager web;
    const QUrl talk(service.baseUrl() + QStringLiteral("/demo/talk"));
    const QStringList writers = {QStringLiteral("demo2"), QStringLiteral("demo3"),
                                 QStringLiteral("demo4"), QStringLiteral("demo5")};
    int sent = 0, refused = 0;
    QTimer chat;
    chat.setInterval(1000);
    QObject::connect(&chat, &QTimer::timeout, [&] {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("from"), writers[sent % writers.size()]);
        form.addQueryItem(QStringLiteral("to"), QStringLiteral("demo"));
        form.addQueryItem(QStringLiteral("body"), QStringLiteral("第 %1 条消息[哈哈]").arg(sent));
        ++sent;
        QNetworkRequest request(talk);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        QNetworkReply* reply = web.post(request, form.toString(QUrl::FullyEncoded).toUtf8());
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &refused] {
            refused += reply->error() == QNetworkReply::NoError ? 0 : 1;
            reply->deleteLater();
        });
    });
    chat.start();
    QTest::qWait(60 * 1000);
    const long firstKb = residentKb();
    QTest::qWait((minutes - 1) * 60 * 1000);
    const long lastKb = residentKb();
    chat.stop();
    int waiting = 0;
    for (const auto& list : session->waitingMessages())
        waiting += int(list.size());
    std::printf("running session (%d messages sent, %d refused, %d waiting; a photo a minute): "
                "%.1f MB after 1 min, %.1f MB after %d min\n",
                sent, refused, waiting, firstKb / 1024.0, lastKb / 1024.0, minutes);
    if (modals > 0)
        std::printf("(%d modal boxes were closed unanswered)\n", modals);
    std::printf("session/memory growth %dmin/1min: %.2f\n", minutes, double(lastKb) / firstKb);
    std::fflush(stdout);

    session->signOut(ClientSession::SignOutReason::Leaving);
    delete window;
    WebTask::waitForIdle();
    ChatManager::cleanup();
    TestSession::resetSingletons();
    Startup::teardown();
    return 0;
}
