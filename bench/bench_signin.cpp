// Signing in through the main window against one bare web sign-in through the same client.
// A run shows a fresh main window (fresh session singletons, as at a program start), types
// demo/demo123 into its sign-in form and clicks the form's button. The figure is the time from
// the click to the first contact row on screen, less the form's fixed busy pause; the floor is
// one RequestManager::login with the same hash on a fresh manager. The two alternate, and the
// medians go out as two lines, the ratio last:
//   bench_signin [runs]
// Starts its own kalvo-service on free loopback ports with a fresh database; the program's
// settings, skin and log file live in a temporary home.
//
// Then the backlog: other accounts write to demo while it is away (5,000 messages, or 50),
// and the window signs in. From the sign-in until every message waits in the session, a
// zero timer notes the longest gap between two turns of the event loop (what a user feels as
// a frozen window), and the time from the first message read to the last one handed on gives
// the time per message; the two sizes alternate.
#include "alertsink.h"
#include "chatmanager.h"
#include "clientsession.h"
#include "config.h"
#include "isolatedhome.h"
#include "listswidget.h"
#include "login.h"
#include "mainwidget.h"
#include "median.h"
#include "mylabel.h"
#include "otherdesktop.h"
#include "recentswidget.h"
#include "requestmanager.h"
#include "serviceprocess.h"
#include "servicesettings.h"
#include "startup.h"
#include "testsession.h"
#include "userinfo.h"
#include "webtask.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {
const QString kName = QStringLiteral("demo");
const QString kPassword = QStringLiteral("demo123");
// The sign-in form keeps its button busy this long (a precise single-shot timer) before it
// sends anything: waiting, not work, so it is taken out of the figure.
constexpr double kFormPauseMs = 500;
constexpr int kWaitMs = 60000;

// The first contact row on screen: the first paint event of a row's label widget (the name
// and status line the list gives the rows in view) inside the recent-contacts list of the
// window's contact lists, while the label is visible. The rows' labels are painted in the
// window repaint that follows the first page of rows.
class FirstRowWatch : public QObject
{
public:
    explicit FirstRowWatch(MainWidget* window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~FirstRowWatch() override { qApp->removeEventFilter(this); }

    // Measures from now; `shown` runs once, at the first row.
    void start(std::function<void()> shown)
    {
        m_shown = std::move(shown);
        m_clock.start();
    }
    double firstRowMs() const { return m_firstRowMs; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_firstRowMs >= 0 || event->type() != QEvent::Paint || !m_clock.isValid())
            return false;
        auto* label = qobject_cast<MyLabel*>(watched);
        ListsWidget* lists = m_window->lists();
        if (label && lists && lists->recents()->isAncestorOf(label) && label->isVisible()) {
            m_firstRowMs = m_clock.nsecsElapsed() / 1e6;
            m_shown();
        }
        return false;
    }

private:
    MainWidget* m_window;
    QElapsedTimer m_clock;
    double m_firstRowMs = -1;
    std::function<void()> m_shown;
};

// A modal box on the sign-in path (a refused sign-in, a failed connection) would hold the run
// for good: a single shot long after any normal run closes it and marks the run failed.
class Watchdog
{
public:
    explicit Watchdog(std::function<void()> fired)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this, fired] {
            m_fired = true;
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->reject();
            fired();
        });
        m_timer.start(kWaitMs);
    }
    bool fired() const { return m_fired; }

private:
    QTimer m_timer;
    bool m_fired = false;
};

double bareSignInMs(const QString& hash)
{
    TestSession::resetSingletons();
    UserInfo* user = UserInfo::instance();
    RequestManager* manager = RequestManager::instance();
    QElapsedTimer timer;
    timer.start();
    const bool ok = manager->login(kName, hash, applicationKey(), user);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!ok)
        std::fprintf(stderr, "bench_signin: the bare sign-in failed\n");
    return ok ? ms : -1;
}

// One window from its start until its lists have loaded; the click-to-first-row time less the
// form's pause, or -1.
double windowSignInMs()
{
    TestSession::resetSingletons();
    ChatManager::cleanup();
    // The form must wait for the click, not sign in by itself when it shows.
    Config::instance()->setAutoLogin(false);
    Config::instance()->save();

    auto* window = new MainWidget;
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        std::fprintf(stderr, "bench_signin: the window did not show\n");
    // The first paints and the photo engine's first downloads are over before the click.
    QTest::qWait(1500);

    Login* form = window->loginForm();
    auto* name = form->findChild<QComboBox*>(QStringLiteral("cmb_user"));
    auto* password = form->findChild<QLineEdit*>(QStringLiteral("edt_pwd"));
    auto* button = form->findChild<QPushButton*>(QStringLiteral("btn_login"));
    if (!name || !password || !button) {
        std::fprintf(stderr, "bench_signin: the sign-in form has changed\n");
        delete window;
        return -1;
    }
    name->setEditText(kName);
    password->clear();
    QTest::keyClicks(password, kPassword);

    int listsDone = 0;
    QObject::connect(window->lists(), &ListsWidget::getFinishedSig, window,
                     [&listsDone] { ++listsDone; });
    // An event loop of its own rather than QTest::qWaitFor, which naps between its passes:
    // the naps would land in the figure.
    QEventLoop loop;
    FirstRowWatch watch(window);
    Watchdog watchdog([&loop] { loop.quit(); });
    watch.start([&loop] { loop.quit(); });
    QTest::mouseClick(button, Qt::LeftButton);
    if (watch.firstRowMs() < 0 && !watchdog.fired())
        loop.exec();
    const bool shown = watch.firstRowMs() >= 0;
    // Every list loaded (recents, friends, follows) before the window goes.
    (void)QTest::qWaitFor([&] { return listsDone == 3 || watchdog.fired(); }, kWaitMs);
    const bool ok = shown && window->isLoggedIn() && !watchdog.fired();
    if (!ok)
        std::fprintf(stderr, "bench_signin: no contact row after the sign-in\n");
    const double ms = watch.firstRowMs() - kFormPauseMs;

    delete window;
    WebTask::waitForIdle();
    ChatManager::cleanup();
    QTest::qWait(200);
    return ok ? ms : -1;
}

// Noted after every other sink: the batch has been handed on in full.
class LastSink : public AlertSink
{
public:
    std::function<void()> arrived;
    void messagesArrived(const QList<stChatMsgInfo>&, const QList<stChatMsgInfo>&) override
    {
        arrived();
    }
    void sessionEnded() override {}
};

struct Backlog
{
    double longestStallMs = -1;
    double perMessageMs = -1;
};

// `count` messages written to demo by four other accounts while demo is away; false when the
// service did not take them all.
bool writeWhileAway(int count, qint64 demoId)
{
    std::vector<std::unique_ptr<OtherDesktop>> writers;
    for (const char* name : {"demo2", "demo3", "demo4", "demo5"}) {
        writers.push_back(
            OtherDesktop::signIn(QString::fromLatin1(name), kPassword, applicationKey()));
        if (!writers.back())
            return false;
    }
    int results = 0;
    int kept = 0;
    for (auto& writer : writers) {
        QObject::connect(&writer->socket, &MsgSocket::talkResultSig, [&](int result) {
            ++results;
            kept += result == 1 ? 1 : 0;
        });
    }
    for (int i = 0; i < count; ++i) {
        const QString body = QStringLiteral("积压的消息 %1").arg(i);
        if (!writers[size_t(i) % writers.size()]->socket.sendTalk(demoId, body))
            return false;
    }
    (void)QTest::qWaitFor([&] { return results == count; }, kWaitMs);
    return kept == count;
}

Backlog backlogAfterSignIn(int count, qint64 demoId)
{
    Backlog figures;
    if (!writeWhileAway(count, demoId)) {
        std::fprintf(stderr, "bench_signin: the service did not keep %d messages\n", count);
        return figures;
    }
    TestSession::resetSingletons();
    ChatManager::cleanup();
    auto* window = new MainWidget;
    window->setSoundPlayer([] {});
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    ClientSession* session = window->session();

    QElapsedTimer clock;
    clock.start();
    qint64 lastTurn = -1;
    qint64 longest = 0;
    bool watching = false;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (watching && lastTurn >= 0)
            longest = std::max(longest, now - lastTurn);
        lastTurn = now;
    });
    turns.start();

    qint64 firstRead = -1;
    qint64 lastHanded = -1;
    int waiting = 0;
    QObject::connect(session->socket(), &MsgSocket::receiveChatMsgInfoSig, window, [&] {
        if (firstRead < 0)
            firstRead = clock.nsecsElapsed();
    });
    QObject::connect(session, &ClientSession::signedIn, window, [&] {
        watching = true;
        lastTurn = clock.nsecsElapsed();
    });
    LastSink last;
    last.arrived = [&] {
        waiting = 0;
        for (const auto& list : session->waitingMessages())
            waiting += int(list.size());
        if (waiting == count)
            lastHanded = clock.nsecsElapsed();
    };
    session->addAlertSink(&last);
    session->signIn(kName, TestSession::passwordHash(kPassword), applicationKey());
    const bool all = QTest::qWaitFor([&] { return lastHanded >= 0; }, kWaitMs);
    // The turns right after the last batch count too.
    QTest::qWait(200);
    turns.stop();
    session->removeAlertSink(&last);
    if (all && firstRead >= 0) {
        figures.longestStallMs = longest / 1e6;
        figures.perMessageMs = (lastHanded - firstRead) / 1e6 / count;
    } else {
        std::fprintf(stderr, "bench_signin: %d of %d messages arrived\n", waiting, count);
    }
    session->signOut(ClientSession::SignOutReason::Leaving);
    delete window;
    WebTask::waitForIdle();
    ChatManager::cleanup();
    QTest::qWait(300);
    return figures;
}

// Start-up talks before the log file takes over; the figures should stand alone.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    qInstallMessageHandler(quiet);

    ServiceProcess service;
    if (!service.start()) {
        std::fprintf(stderr, "bench_signin: %s\n", qPrintable(service.lastError()));
        return 1;
    }
    // The program's own start-up against this service: its settings, skin and log file.
    IsolatedHome home;
    if (!home.writeServiceSettings(service.host())) {
        std::fprintf(stderr, "bench_signin: cannot write the service settings\n");
        return 1;
    }
    Startup::prepareEnvironment(app);

    const QString hash = TestSession::passwordHash(kPassword);
    // Warms the service, the caches and the saved sign-in records.
    if (bareSignInMs(hash) < 0 || windowSignInMs() < 0)
        return 1;

    std::vector<double> signIn, bare;
    for (int run = 0; run < runs; ++run) {
        const double b = bareSignInMs(hash);
        const double s = windowSignInMs();
        if (b < 0 || s < 0)
            return 1;
        bare.push_back(b);
        signIn.push_back(s);
    }
    // The backlog: demo's id first, from a sign-in of its own that ends at once.
    TestSession::resetSingletons();
    if (!TestSession::signIn(kName, kPassword, applicationKey()))
        return 1;
    const qint64 demoId = UserInfo::instance()->userid();
    std::vector<double> stalls, perLarge, perSmall;
    const int backlogRuns = std::max(1, runs / 3);
    for (int run = 0; run < backlogRuns; ++run) {
        const Backlog small = backlogAfterSignIn(50, demoId);
        const Backlog large = backlogAfterSignIn(5000, demoId);
        if (small.perMessageMs < 0 || large.perMessageMs < 0)
            return 1;
        perSmall.push_back(small.perMessageMs);
        perLarge.push_back(large.perMessageMs);
        stalls.push_back(large.longestStallMs);
    }

    TestSession::resetSingletons();
    Startup::teardown();
    const double signInMs = median(signIn);
    const double bareMs = median(bare);
    std::printf("sign-in click to first contact row (median of %d, less the form's %.0f ms "
                "pause): %.1f ms; one bare web sign-in %.1f ms\n",
                runs, kFormPauseMs, signInMs, bareMs);
    std::printf("signin/first contacts row ratio: %.2f\n", signInMs / bareMs);
    std::printf("waiting messages after the sign-in (median of %d): %.4f ms per message of "
                "5000, %.4f ms per message of 50\n",
                backlogRuns, median(perLarge), median(perSmall));
    std::printf("signin/5000 waiting messages longest GUI stall ms: %.1f\n", median(stalls));
    std::printf("signin/5000 vs 50 waiting messages time ratio: %.2f\n",
                median(perLarge) / median(perSmall));
    return 0;
}
