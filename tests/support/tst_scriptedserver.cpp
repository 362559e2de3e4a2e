// The scripted HTTP peer the tests share. Qt's HTTP client opens spare connections that may
// never carry a request; such a connection must neither hold up the requests behind it nor
// take the answers queued for them.

#include "httpexchange.h"
#include "scriptedserver.h"

#include <QTcpSocket>
#include <QtTest>

class TestScriptedServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void silentConnectionIsPassedOver_data();
    void silentConnectionIsPassedOver();
};

void TestScriptedServer::silentConnectionIsPassedOver_data()
{
    QTest::addColumn<bool>("closeSilent");
    QTest::newRow("kept open") << false;
    QTest::newRow("closed before the request") << true;
}

void TestScriptedServer::silentConnectionIsPassedOver()
{
    QFETCH(bool, closeSilent);
    ScriptedServer server;
    server.enqueueJson("{\"n\":1}");
    QTcpSocket silent;
    silent.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(silent.waitForConnected(30000));
    QTRY_COMPARE(server.connections(), 1); // taken before the request's connection
    if (closeSilent)
        silent.close();

    const HttpAnswer answer = httpExchange(server.port(), httpRequest(server.port(), "GET", "/x"));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, QByteArray("{\"n\":1}"));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(ScriptedServer::targetOf(server.lastRequest()), QByteArray("/x"));
    QCOMPARE(server.connections(), 2);
}

QTEST_GUILESS_MAIN(TestScriptedServer)
#include "tst_scriptedserver.moc"
