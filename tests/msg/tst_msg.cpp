#include "tst_msg.h"

#include "msgsocket.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "singlerequest.h"
#include "userinfo.h"

#include <QMutex>
#include <QTest>

namespace {
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previous = nullptr;

void keepLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log.append(text);
    }
    // Debug lines are many; only warnings and worse reach the test output.
    if (type != QtDebugMsg && type != QtInfoMsg && g_previous)
        g_previous(type, context, text);
}
} // namespace

QStringList capturedLog()
{
    QMutexLocker lock(&g_logMutex);
    return g_log;
}

void clearCapturedLog()
{
    QMutexLocker lock(&g_logMutex);
    g_log.clear();
}

void TestMsg::initTestCase()
{
    g_previous = qInstallMessageHandler(keepLog);
}

void TestMsg::cleanup()
{
    // A token request a test left on the workers (its web side gone, it is ending) must not
    // log into the next test, nor after the test logger is gone at the end.
    QVERIFY(SingleRequest::waitForIdle(30000));
}

void TestMsg::cleanupTestCase()
{
    qInstallMessageHandler(g_previous);
}

void TestMsg::init()
{
    UserInfo::cleanup();
    RequestManager::cleanup();
    MsgSocket::publish(nullptr);
    // A reconnection that a test did not set up meets a refused port, never a real service.
    RestRequest::setHost(QStringLiteral("127.0.0.1:1"));
    clearCapturedLog();
}

QTEST_GUILESS_MAIN(TestMsg)
