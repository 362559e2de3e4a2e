// The program against a hostile message server: the main window signed in through a relay in
// front of kalvo-service, which then pushes a flood at it. For each flood, the longest gap
// between two ticks of a 5 ms timer on the GUI thread from the first byte of the flood until
// it has been handled (what a user feels as a frozen window), and the resident memory after
// the flood has been handled and the event loop has settled for a second, less the resident
// memory before (freed heap handed back to the system first on both sides):
//   bench_hostile [flood...]
// Floods: presence (10,000 on-line/off-line toggles of listed contacts), strangers (100,000
// presence records for unknown ids), notices (300 notice maps), senders (10,000 messages from
// 2,000 unknown senders); all by default. A flood is handled once a chat message sent right
// after it waits in the session (frames are read in order) and the session and lists show its
// end state; one that is not handled within two minutes says so and its figures are left out.
// Starts its own kalvo-service with 700 more contacts for demo, on free loopback ports; the
// program's settings, skin and log file live in a temporary home.
#include "chatmanager.h"
#include "clientsession.h"
#include "concernswidget.h"
#include "config.h"
#include "friendswidget.h"
#include "hostileframes.h"
#include "hostileserver.h"
#include "hostilewatch.h"
#include "isolatedhome.h"
#include "listswidget.h"
#include "mainwidget.h"
#include "recentswidget.h"
#include "serviceprocess.h"
#include "servicesettings.h"
#include "startup.h"
#include "testsession.h"
#include "traycontroller.h"
#include "webtask.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {
const QString kPassword = QStringLiteral("demo123");
constexpr int kDemoContacts = 700;
constexpr int kFloodWaitMs = 120000;
constexpr qint64 kStrangers = 9000000000LL;

struct Flood
{
    const char* name;  // on the command line
    const char* label; // in the figures
    std::function<QByteArray(const QList<qint64>& listed)> build;
    // The end state once handled; `listed` are the contacts in the lists.
    std::function<bool(ClientSession* session, const QList<qint64>& listed)> handled;
};

QList<qint64> listedIds(ListsWidget* lists)
{
    QList<qint64> ids;
    for (BaseListWidget* list : {static_cast<BaseListWidget*>(lists->recents()),
                                 static_cast<BaseListWidget*>(lists->concerns()),
                                 static_cast<BaseListWidget*>(lists->friends())}) {
        for (int i = 0; i < list->count(); ++i) {
            const PersonInfo* person = list->personOf(list->item(i));
            if (person && !ids.contains(person->userId()))
                ids.append(person->userId());
        }
    }
    return ids;
}

bool waits(const ClientSession* session, qint64 sender, const QString& body)
{
    for (const stChatMsgInfo& message : session->waitingMessages().value(sender)) {
        if (message.body == body)
            return true;
    }
    return false;
}

QList<Flood> floods()
{
    return {
        {"presence", "10000 presence records",
         [](const QList<qint64>& listed) {
             return HostileFrames::presence(HostileFrames::toggles(listed, 10000));
         },
         [](ClientSession* session, const QList<qint64>& listed) {
             const QMap<qint64, int> last = HostileFrames::lastStatuses(listed, 10000);
             for (auto it = last.cbegin(); it != last.cend(); ++it) {
                 if (session->isOnline(it.key()) != (it.value() == 1))
                     return false;
             }
             return true;
         }},
        {"strangers", "100000 unknown presence records",
         [](const QList<qint64>&) {
             QList<QPair<qint64, int>> records;
             for (int i = 0; i < 100000; ++i)
                 records.append({kStrangers + i, 1});
             return HostileFrames::presence(records, 100);
         },
         [](ClientSession*, const QList<qint64>&) { return true; }},
        {"notices", "300 notice maps",
         [](const QList<qint64>&) {
             QByteArray bytes;
             for (int i = 0; i < 300; ++i)
                 bytes += HostileFrames::notices({{i % 17 + 1, i + 1}, {(i * 7) % 17 + 1, 2}});
             return bytes;
         },
         [](ClientSession*, const QList<qint64>&) { return true; }},
        {"senders", "10000 messages from 2000 unknown senders",
         [](const QList<qint64>&) {
             QByteArray bytes;
             for (int i = 0; i < 10000; ++i) {
                 bytes += HostileFrames::talk(kStrangers + 1000000 + i % 2000,
                                              QStringLiteral("陌生人的第%1条消息").arg(i));
             }
             return bytes;
         },
         [](ClientSession* session, const QList<qint64>&) {
             return session->waitingMessages().contains(kStrangers + 1000000 + 1999);
         }},
    };
}

// Start-up talks before the log file takes over; the figures should stand alone.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    qInstallMessageHandler(quiet);
    QStringList wanted;
    for (int i = 1; i < argc; ++i)
        wanted.append(QString::fromLocal8Bit(argv[i]));

    ServiceProcess service;
    service.setExtraArguments({QStringLiteral("--demo-contacts"), QString::number(kDemoContacts)});
    if (!service.start()) {
        std::fprintf(stderr, "bench_hostile: %s\n", qPrintable(service.lastError()));
        return 1;
    }
    HostileServer hostile(service.httpPort(), service.msgPort());
    if (!hostile.isListening()) {
        std::fprintf(stderr, "bench_hostile: the hostile server does not listen\n");
        return 1;
    }
    IsolatedHome home;
    if (!home.writeServiceSettings(hostile.host())) {
        std::fprintf(stderr, "bench_hostile: cannot write the service settings\n");
        return 1;
    }
    Startup::prepareEnvironment(app);

    auto* window = new MainWidget;
    window->setSoundPlayer([] {});
    window->tray()->setTrayCheck([] { return true; });
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    ClientSession* session = window->session();
    int loaded = 0;
    QObject::connect(session, &ClientSession::signedIn, window, [&] {
        QObject::connect(window->lists(), &ListsWidget::getFinishedSig, window, [&] { ++loaded; });
    });
    session->signIn(QStringLiteral("demo"), TestSession::passwordHash(kPassword), applicationKey());
    if (!QTest::qWaitFor([&] { return loaded == 3; }, kFloodWaitMs) || !window->isLoggedIn()) {
        std::fprintf(stderr, "bench_hostile: the sign-in did not end with three lists\n");
        return 1;
    }
    const QList<qint64> listed = listedIds(window->lists());
    if (listed.size() < 3) {
        std::fprintf(stderr, "bench_hostile: too few contacts listed\n");
        return 1;
    }
    // A modal box would hold the run: none is expected, each one is closed.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            modal->reject();
    });
    boxes.start(100);

    int failed = 0;
    int round = 0;
    for (const Flood& flood : floods()) {
        if (!wanted.isEmpty() && !wanted.contains(QLatin1String(flood.name)))
            continue;
        const QByteArray bytes = flood.build(listed);
        const qint64 sentinelSender = listed.at(2);
        const QString sentinel = QStringLiteral("洪水结束 %1").arg(++round);
        QTest::qWait(1000);
        const qint64 before = HostileWatch::residentKb();
        HostileWatch watch;
        watch.start();
        hostile.inject(bytes + HostileFrames::talk(sentinelSender, sentinel));
        const bool handled = QTest::qWaitFor(
            [&] {
                return waits(session, sentinelSender, sentinel) && flood.handled(session, listed);
            },
            kFloodWaitMs);
        watch.stop();
        QTest::qWait(1000);
        const qint64 kept = HostileWatch::residentKb() - before;
        if (!handled) {
            std::printf("hostile/%s: not handled within %d s\n", flood.label, kFloodWaitMs / 1000);
            ++failed;
            continue;
        }
        std::printf("hostile/%s longest GUI stall ms: %.1f\n", flood.label, watch.longestGapMs());
        std::printf("hostile/%s memory kept MB: %.1f\n", flood.label, kept / 1024.0);
        std::fflush(stdout);
    }

    session->signOut(ClientSession::SignOutReason::Leaving);
    delete window;
    WebTask::waitForIdle();
    ChatManager::cleanup();
    TestSession::resetSingletons();
    Startup::teardown();
    return failed == 0 ? 0 : 1;
}
