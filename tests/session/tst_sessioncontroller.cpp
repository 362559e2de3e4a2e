// The program's start and leaving as the companion program hears them.

#include "companion.h"
#include "companionstandin.h"
#include "servicesettings.h"
#include "sessioncontroller.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kAppKey = QStringLiteral("5E5510C0FFEE5EED0123456789ABCDEF");
constexpr int kWaitMs = 30000; // a bound for waits, never a timing check

QStringList g_lines;
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_lines.append(message);
}

} // namespace

class TestSessionController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void leaveStopsCompanionThenQuitsByTimer();
};

void TestSessionController::initTestCase()
{
    setApplicationKey(kAppKey);
}

void TestSessionController::leaveStopsCompanionThenQuitsByTimer()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = Companion(dir.path()).programPath();
    QVERIFY(CompanionStandIn::write(program));

    SessionController controller;
    controller.setCompanionFolder(dir.path());
    int quits = 0;
    controller.setQuitFunction([&quits] { ++quits; });

    // Anything queued before leaving runs only once leave() has returned: no nested loop.
    bool queuedRan = false;
    QMetaObject::invokeMethod(
        this, [&queuedRan] { queuedRan = true; }, Qt::QueuedConnection);
    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    controller.leave();
    controller.leave(); // a second request while leaving changes nothing
    qInstallMessageHandler(previous);

    QVERIFY(!queuedRan);
    QCOMPARE(quits, 0);
    QVERIFY(controller.isLeaving());
    QCOMPARE(g_lines.count(QStringLiteral("appstop...")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(quits, 1, kWaitMs);
    QVERIFY(queuedRan);
    QVERIFY(!controller.isLeaving());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(CompanionStandIn::recordPath(program, "stop")), kWaitMs);
    QCOMPARE(CompanionStandIn::record(program, QStringLiteral("stop")),
             QStringLiteral("stop\n%1\n").arg(kAppKey).toUtf8());
}

QTEST_MAIN(TestSessionController)
#include "tst_sessioncontroller.moc"
