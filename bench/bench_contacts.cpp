// Loading the contact lists from the local service: the time to the first row against one
// bare page request through the same client, the time per row of loading every list, and
// the program's resident growth from a signed-in window with empty lists to one with all
// rows. Prints one line of figures; scripts/bench runs it at two sizes and takes ratios.
//   bench_contacts <extra demo contacts> [runs]
// Starts its own kalvo-service (--demo-contacts) on free loopback ports with a fresh database.
#include "baselistwidget.h"
#include "concernswidget.h"
#include "friendswidget.h"
#include "listsasyncrequest.h"
#include "listswidget.h"
#include "median.h"
#include "personinfo.h"
#include "recentswidget.h"
#include "restrequest.h"
#include "serviceprocess.h"
#include "servicesettings.h"
#include "testsession.h"
#include "userinfo.h"
#include "webtask.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
const QString kAppKey = QStringLiteral("BE7C4C0FFEE5EED0123456789ABCDEF0");
constexpr int kWaitMs = 120000;

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// One bare page of recent contacts through the client's asynchronous request.
double pageMs()
{
    ListsAsyncRequest request;
    request.setAppkey(kAppKey, false);
    request.setToken(UserInfo::instance()->authToken());
    QList<PersonInfo*> page;
    request.setpage(1);
    request.setlist(ListsAsyncRequest::RECENTS, &page);
    bool done = false;
    QObject::connect(&request, &SingleRequest::visitFinished, [&done](int) { done = true; });
    QElapsedTimer timer;
    timer.start();
    request.visit(true);
    if (!QTest::qWaitFor([&done] { return done; }, kWaitMs))
        std::fprintf(stderr, "bench_contacts: a page request did not end\n");
    const double ms = timer.nsecsElapsed() / 1e6;
    qDeleteAll(page);
    return ms;
}

// Waits until the resident size has stopped moving (faces arriving, caches settling).
long settledKb()
{
    long last = residentKb();
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(250);
        const long now = residentKb();
        if (now == last)
            break;
        last = now;
    }
    return last;
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const int contacts = argc > 1 ? std::max(0, std::atoi(argv[1])) : 2000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    QTemporaryDir home;
    qputenv("VEREDOD_HOME", home.path().toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());

    ServiceProcess service;
    service.setExtraArguments({QStringLiteral("--demo-contacts"), QString::number(contacts)});
    if (!service.start()) {
        std::fprintf(stderr, "bench_contacts: %s\n", qPrintable(service.lastError()));
        return 1;
    }
    RestRequest::setHost(service.host());
    setApplicationKey(kAppKey);
    if (!TestSession::signIn(QStringLiteral("demo"), QStringLiteral("demo123"), kAppKey)) {
        std::fprintf(stderr, "bench_contacts: cannot sign in to the local service\n");
        return 1;
    }
    pageMs(); // warm the connection path and the service's caches

    std::vector<double> firstRow, page, perRow;
    long growthKb = 0;
    int rows = 0;
    for (int run = 0; run < runs; ++run) {
        page.push_back(pageMs());

        QMap<qint64, int> online;
        auto* panel = new ListsWidget;
        panel->show();
        if (!QTest::qWaitForWindowExposed(panel))
            std::fprintf(stderr, "bench_contacts: the panel did not show\n");
        QTest::qWait(200);
        const long emptyKb = run == 0 ? settledKb() : 0;

        QElapsedTimer timer;
        double first = -1;
        QObject::connect(panel->recents()->model(), &QAbstractItemModel::rowsInserted, panel, [&] {
            if (first >= 0)
                return;
            // Shown: painted, not only inserted.
            panel->recents()->viewport()->repaint();
            first = timer.nsecsElapsed() / 1e6;
        });
        int finished = 0;
        QObject::connect(panel, &ListsWidget::getFinishedSig, [&finished] { ++finished; });
        timer.start();
        panel->getPersonList(&online);
        if (!QTest::qWaitFor([&finished] { return finished == 3; }, kWaitMs)) {
            std::fprintf(stderr, "bench_contacts: the lists did not finish loading\n");
            return 1;
        }
        const double allMs = timer.nsecsElapsed() / 1e6;
        rows = panel->recents()->contactCount() + panel->friends()->contactCount() +
               panel->concerns()->contactCount();
        firstRow.push_back(first);
        perRow.push_back(allMs / std::max(1, rows));
        if (run == 0)
            growthKb = settledKb() - emptyKb;

        panel->clearLists();
        delete panel;
        WebTask::waitForIdle();
        QTest::qWait(100);
    }
    std::printf("contacts %d rows %d first_row_ms %.3f page_ms %.3f per_row_ms %.4f "
                "growth_kb %ld\n",
                contacts, rows, median(firstRow), median(page), median(perRow), growthKb);
    return 0;
}
