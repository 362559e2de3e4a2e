/*
 * Checks that a Companion finds its program beside the executable, and that start() and stop() run
 * that program with the command and the key set by setApplicationKey(). A CompanionStandIn program
 * is written into a temporary folder, and the test reads back what it records. A missing,
 * non-executable or unlaunchable program must make both calls return false. In that case every
 * message logged while they run must be at debug level, and the folder must hold no file beyond
 * the one the test wrote.
 */
#include "companion.h"
#include "companionstandin.h"
#include "servicesettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kKey = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

struct Line
{
    QtMsgType type;
    QString text;
};
// Filled by collect() only while it is the installed message handler; cleared before each capture.
QList<Line> g_lines;

// Keeps type and text of each message; the log context is not needed.
void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    g_lines.append({type, message});
}

} // namespace

class TestCompanion : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void besideTheExecutable();
    void toldStartAndStopWithTheKey_data();
    void toldStartAndStopWithTheKey();
    void missingOrBrokenLeavesDebugLinesOnly_data();
    void missingOrBrokenLeavesDebugLinesOnly();
};

void TestCompanion::initTestCase()
{
    setApplicationKey(kKey);
}

void TestCompanion::besideTheExecutable()
{
    // With no folder given, the program path is the application directory plus the program name.
    QCOMPARE(Companion().programPath(),
             QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Vozozera")));
}

void TestCompanion::toldStartAndStopWithTheKey_data()
{
    QTest::addColumn<bool>("start");
    QTest::addColumn<QString>("command");

    QTest::newRow("start") << true << QStringLiteral("start");
    QTest::newRow("stop") << false << QStringLiteral("stop");
}

void TestCompanion::toldStartAndStopWithTheKey()
{
    QFETCH(bool, start);
    QFETCH(QString, command);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Companion companion(dir.path());
    QVERIFY(CompanionStandIn::write(companion.programPath()));

    QVERIFY(start ? companion.start() : companion.stop());
    const QString record = CompanionStandIn::recordPath(companion.programPath(), command);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    // The record must be exactly two lines: for the "start" row, "start\n" followed by the key and
    // "\n".
    QCOMPARE(CompanionStandIn::record(companion.programPath(), command),
             (command + QLatin1Char('\n') + kKey + QLatin1Char('\n')).toUtf8());
}

void TestCompanion::missingOrBrokenLeavesDebugLinesOnly_data()
{
    QTest::addColumn<QByteArray>("script"); // empty: no file at all
    QTest::addColumn<bool>("executable");

    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("not executable") << QByteArray("#!/bin/sh\n") << false;
    // Executable, but its interpreter does not exist, so launching it fails.
    QTest::newRow("fails to start") << QByteArray("#!/nonexistent/interpreter\n") << true;
}

void TestCompanion::missingOrBrokenLeavesDebugLinesOnly()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, executable);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Companion companion(dir.path());
    if (!script.isEmpty()) {
        QFile file(companion.programPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        // Owner read and write only; the execute bit is added for the "fails to start" row alone.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        QVERIFY(file.setPermissions(permissions));
    }

    // Cleared so only messages from this start()/stop() pair are checked; the old handler is
    // restored before the checks, so test output is not captured.
    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    const bool started = companion.start();
    const bool stopped = companion.stop();
    qInstallMessageHandler(previous);

    QVERIFY(!started);
    QVERIFY(!stopped);
    // At least one message must be logged, and each one must be at debug level.
    QVERIFY(!g_lines.isEmpty());
    for (const Line& line : std::as_const(g_lines))
        QVERIFY2(line.type == QtDebugMsg, qPrintable(line.text));
    // Only the written script (or nothing, for "missing") may be in the folder, so a failed call
    // leaves no record or other file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), script.isEmpty() ? 0 : 1);
}

QTEST_GUILESS_MAIN(TestCompanion)
#include "tst_companion.moc"
