// The demo console's pure parts: when it is served, and how it reads a notice map.

#include "democonsole.h"
#include "serviceoptions.h"

#include <QtTest>

// Only static functions of DemoConsole and ServiceOptions are called, so no service process runs
// here.
class TestDemoConsole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enabled_data();
    void enabled();
    void option();
    void notices_data();
    void notices();
};

void TestDemoConsole::enabled_data()
{
    QTest::addColumn<QString>("bind");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<bool>("served");
    QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << false << true;
    QTest::newRow("loopback, another address") << QStringLiteral("127.0.0.2") << false << true;
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << false << true;
    QTest::newRow("every address") << QStringLiteral("0.0.0.0") << false << false;
    QTest::newRow("a network address") << QStringLiteral("192.168.1.5") << false << false;
    QTest::newRow("a network address, asked for") << QStringLiteral("192.168.1.5") << true << true;
    QTest::newRow("every IPv6 address, asked for") << QStringLiteral("::") << true << true;
}

void TestDemoConsole::enabled()
{
    QFETCH(QString, bind);
    QFETCH(bool, forced);
    QFETCH(bool, served);
    QCOMPARE(DemoConsole::enabled(QHostAddress(bind), forced), served);
}

void TestDemoConsole::option()
{
    QString error;
    // Parsing no arguments gives the defaults, whose bind address must be one the console is
    // served on without --demo-console.
    const std::optional<ServiceOptions> plain = ServiceOptions::parse({}, &error);
    QVERIFY(plain);
    QVERIFY(!plain->demoConsole);
    QVERIFY(DemoConsole::enabled(plain->bindAddress, plain->demoConsole));
    // --http-port 0 must parse as 0 rather than be refused, since ServiceProcess starts the
    // service that way.
    const std::optional<ServiceOptions> open = ServiceOptions::parse(
        {QStringLiteral("--bind"), QStringLiteral("0.0.0.0"), QStringLiteral("--demo-console"),
         QStringLiteral("--http-port"), QStringLiteral("0")},
        &error);
    QVERIFY2(open, qPrintable(error));
    QVERIFY(open->demoConsole);
    QCOMPARE(open->httpPort, quint16(0));
    QVERIFY(ServiceOptions::usage().contains(QLatin1String("--demo-console")));
}

void TestDemoConsole::notices_data()
{
    using Map = QMap<int, int>;
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<Map>("map");
    // Pairs are kind:count; commas, semicolons and whitespace all separate them, unknown kinds are
    // kept, and a repeated kind keeps its last count.
    QTest::newRow("two kinds") << QStringLiteral("1:3, 8:1") << true << Map{{1, 3}, {8, 1}};
    QTest::newRow("any separators")
        << QStringLiteral(" 2:1;3:4\t5:6 ") << true << Map{{2, 1}, {3, 4}, {5, 6}};
    QTest::newRow("kinds the program does not know")
        << QStringLiteral("0:1, 18:2, -4:1") << true << Map{{0, 1}, {18, 2}, {-4, 1}};
    QTest::newRow("a kind twice: the last count")
        << QStringLiteral("1:1 1:9") << true << Map{{1, 9}};
    QTest::newRow("empty") << QStringLiteral(" ") << false << Map{};
    QTest::newRow("no count") << QStringLiteral("1:3, 8") << false << Map{};
    QTest::newRow("words") << QStringLiteral("fans:1") << false << Map{};
    // 2147483648 is one past the largest 32-bit int, so the whole text is refused.
    QTest::newRow("beyond 32 bits") << QStringLiteral("1:2147483648") << false << Map{};
    QString many;
    // i runs from 0 to kMaxNoticeKinds inclusive, giving kMaxNoticeKinds + 1 distinct kinds, one
    // more pair than kMaxNoticeKinds.
    for (int i = 0; i <= DemoConsole::kMaxNoticeKinds; ++i)
        many += QStringLiteral("%1:1 ").arg(i);
    QTest::newRow("too many pairs") << many << false << Map{};
}

void TestDemoConsole::notices()
{
    using Map = QMap<int, int>;
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(Map, map);
    const std::optional<Map> parsed = DemoConsole::parseNotices(text);
    QCOMPARE(parsed.has_value(), valid);
    // The map is compared only for valid text; refused text needs just an empty optional.
    if (valid)
        QCOMPARE(*parsed, map);
}

QTEST_GUILESS_MAIN(TestDemoConsole)
#include "tst_democonsole.moc"
