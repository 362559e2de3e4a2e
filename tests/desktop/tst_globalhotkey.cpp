#include "globalhotkey.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

namespace {
QStringList g_lines;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_lines.append(message);
}
} // namespace

// Where no global hotkey can exist (here: offscreen, as on Wayland) the program runs on
// without one and says so once.
class TestGlobalHotkey : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void withoutX11RunsOnAndLogsOnce();
};

void TestGlobalHotkey::withoutX11RunsOnAndLogsOnce()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));

    const QtMessageHandler previous = qInstallMessageHandler(collect);
    GlobalHotkey first;
    GlobalHotkey second;
    const auto a = first.registerHotkey(3, 0x48);
    const auto b = first.registerHotkey(3, 0x48);
    const auto c = second.registerHotkey(4, 0x71);
    first.unregisterHotkey();
    qInstallMessageHandler(previous);

    QCOMPARE(a, GlobalHotkey::Unsupported);
    QCOMPARE(b, GlobalHotkey::Unsupported);
    QCOMPARE(c, GlobalHotkey::Unsupported);
    QVERIFY(!first.isRegistered());
    QVERIFY(!second.isRegistered());
    QCOMPARE(g_lines.size(), 1);
    QVERIFY2(g_lines.first().contains(QLatin1String("offscreen")), qPrintable(g_lines.first()));
}

QTEST_MAIN(TestGlobalHotkey)
#include "tst_globalhotkey.moc"
