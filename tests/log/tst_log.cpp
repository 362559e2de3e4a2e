/*
 * Tests LogManager, which takes qDebug, qWarning and qCritical output and writes it to a log file
 * from a thread of its own. It also tests its static helpers for the kind word, the line format
 * and deleting old logs. Every writing case calls setLogFile, logs, then stop() and
 * destroyInstance() before reading, so the queued lines are written and the next case gets a fresh
 * instance. The FIFO case uses POSIX mkfifo, open and read.
 */
#include "logmanager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void kindWord_data();
    void kindWord();
    void formatLine();
    void writesEveryKindFromAnyThread();
    void secondRunAppends();
    void stuckThreadDoesNotStopShutdown();
    void removeOldLogs_data();
    void removeOldLogs();
    void removesYearOldLogOfToday();

private:
    static QStringList readLines(const QString& path);
    static void touch(const QString& path, const QDateTime& modified = QDateTime());
};

// Splits on CR LF only and drops the empty piece after the last terminator. A file that cannot be
// opened gives an empty list.
QStringList TestLog::readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// One byte makes the file exist and be non-empty. An invalid time leaves the modification time as
// written.
void TestLog::touch(const QString& path, const QDateTime& modified)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.flush();
    if (modified.isValid())
        QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

void TestLog::kindWord_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("word");
    // Debug and info share "info", critical and fatal share "error", and only "Warning" is
    // capitalised.
    QTest::newRow("debug") << int(QtDebugMsg) << "info";
    QTest::newRow("info") << int(QtInfoMsg) << "info";
    QTest::newRow("warning") << int(QtWarningMsg) << "Warning";
    QTest::newRow("critical") << int(QtCriticalMsg) << "error";
    QTest::newRow("fatal") << int(QtFatalMsg) << "error";
}

void TestLog::kindWord()
{
    QFETCH(int, type);
    QFETCH(QString, word);
    QCOMPARE(LogManager::kindWord(QtMsgType(type)), word);
}

void TestLog::formatLine()
{
    // The format is yyyy-MM-dd HH:mm:ss, a space, then the text cut to 512 characters. 600 x's
    // give the stamp plus the first 512. The kind word is not part of it.
    const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5));
    QCOMPARE(LogManager::formatLine(t, QStringLiteral("hello ->")),
             QStringLiteral("2026-01-02 03:04:05 hello ->"));
    const QString longText(600, QLatin1Char('x'));
    QCOMPARE(LogManager::formatLine(t, longText),
             QStringLiteral("2026-01-02 03:04:05 ") + longText.left(512));
}

// Lines of every kind, from the GUI thread and from a worker, all reach the file in the
// line format, with CR LF, cut at 512 characters, in UTF-8.
void TestLog::writesEveryKindFromAnyThread()
{
    QTemporaryDir dir;
    // The name follows the veredod-MMddHHmm pattern that removeOldLogs reads.
    const QString path = dir.filePath(QStringLiteral("veredod-01020304.log"));
    LogManager::instance()->setLogFile(path);
    qDebug() << "fillConcernStatus->" << 42;
    qWarning("careful");
    qCritical("broken");
    qDebug().noquote() << QStringLiteral("中文 ") + QString(600, QLatin1Char('y'));
    QThread* worker = QThread::create([] { qDebug("from worker"); });
    worker->start();
    QVERIFY(worker->wait(5000));
    delete worker;
    // Stopping and destroying before reading makes the thread write every queued line first.
    LogManager::instance()->stop();
    LogManager::destroyInstance();

    QFile raw(path);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    QVERIFY(bytes.endsWith("\r\n"));
    // Every LF in the file is part of a CR LF.
    QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));

    const QStringList lines = readLines(path);
    // Five lines: the debug, the warning, the critical, the long line and the worker's line, in
    // that order.
    QCOMPARE(lines.size(), 5);
    const QRegularExpression shape(
        QStringLiteral("^(info|Warning|error) \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (.*)$"));
    for (const QString& line : lines)
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
    QVERIFY(lines[0].startsWith(QLatin1String("info ")));
    QVERIFY(lines[0].endsWith(QLatin1String(" fillConcernStatus-> 42")));
    QVERIFY(lines[1].startsWith(QLatin1String("Warning ")));
    QVERIFY(lines[1].endsWith(QLatin1String(" careful")));
    QVERIFY(lines[2].startsWith(QLatin1String("error ")));
    const QString text = shape.match(lines[3]).captured(2);
    // The message was "中文 " plus 600 y's. Its text after the stamp is cut to exactly 512
    // characters and reads back intact as UTF-8.
    QCOMPARE(text.size(), 512);
    QVERIFY(text.startsWith(QStringLiteral("中文 y")));
    QVERIFY(lines[4].endsWith(QLatin1String(" from worker")));

    // Once stopped, nothing more is written.
    qDebug("after stop");
    QCOMPARE(readLines(path).size(), 5);
}

void TestLog::secondRunAppends()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("veredod-01020304.log"));
    // Two instances in turn, each appending to the same file rather than truncating it.
    for (int run = 1; run <= 2; ++run) {
        LogManager::instance()->setLogFile(path);
        qDebug("run %d", run);
        LogManager::instance()->stop();
        LogManager::destroyInstance();
    }
    const QStringList lines = readLines(path);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith(QLatin1String(" run 1")));
    QVERIFY(lines[1].endsWith(QLatin1String(" run 2")));
}

// A log file that blocks every write (a FIFO nobody reads) keeps the thread in its write:
// shutdown waits its time and goes on instead of deleting a running thread.
void TestLog::stuckThreadDoesNotStopShutdown()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("veredod-01020304.log"));
    // A FIFO with no reader blocks the writer's open or write.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    LogManager::instance()->setLogFile(path);
    qDebug("stuck line");
    // A 200 ms wait, after which shutdown must return with the thread still blocked.
    LogManager::instance()->stop(200);
    LogManager::destroyInstance();

    // The thread goes on once the file opens, and writes what it had.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QByteArray seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            char buffer[256];
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0)
                seen.append(buffer, int(n));
            return seen.contains("stuck line\r\n");
        }(),
        20000);
    ::close(reader);
}

void TestLog::removeOldLogs_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("kept");

    // Names that do not match the pattern are never removed: seven digits, letters, another
    // prefix, or not a log at all.
    const QStringList others{QStringLiteral("notes.txt"), QStringLiteral("veredod-0101000.log"),
                             QStringLiteral("veredod-abcdefgh.log"),
                             QStringLiteral("other-01010000.log")};
    // On 15 June, the 14 June and 1 January logs go and both of today's stay.
    QTest::newRow("earlier days and months go, today stays")
        << QDate(2026, 6, 15)
        << (QStringList{"veredod-06140930.log", "veredod-06150001.log", "veredod-06152359.log",
                        "veredod-01011200.log"} +
            others)
        << (QStringList{"veredod-06150001.log", "veredod-06152359.log"} + others);
    // On 2 January, the December files and 1 January go, and only 0102 is kept.
    QTest::newRow("December files go in January")
        << QDate(2027, 1, 2)
        << (QStringList{"veredod-12311200.log", "veredod-12010000.log", "veredod-01010800.log",
                        "veredod-01020800.log"})
        << QStringList{"veredod-01020800.log"};
    // On 1 March, a 15 March file goes too: any day other than today is removed, later ones
    // included.
    QTest::newRow("later days of the month are not today either")
        << QDate(2026, 3, 1) << QStringList{"veredod-03150000.log", "veredod-03010000.log"}
        << QStringList{"veredod-03010000.log"};
}

void TestLog::removeOldLogs()
{
    QFETCH(QDate, today);
    QFETCH(QStringList, files);
    QFETCH(QStringList, kept);
    QTemporaryDir dir;
    // Files get today's time of modification (as a log written today would) except those
    // whose name says another day.
    for (const QString& name : files)
        touch(dir.filePath(name), today.startOfDay().addSecs(60));
    // A directory with a matching name must survive, and entryList with QDir::Files leaves it out
    // of the comparison.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("veredod-01010000.log")));

    LogManager::removeOldLogs(dir.path(), today);

    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    left.sort();
    kept.sort();
    QCOMPARE(left, kept);
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("veredod-01010000.log"))).isDir());
}

void TestLog::removesYearOldLogOfToday()
{
    QTemporaryDir dir;
    const QDate today(2026, 6, 15);
    // Named for today but modified a year earlier, so the name alone does not keep a log.
    touch(dir.filePath(QStringLiteral("veredod-06150800.log")), today.addYears(-1).startOfDay());
    LogManager::removeOldLogs(dir.path(), today);
    QVERIFY(QDir(dir.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
