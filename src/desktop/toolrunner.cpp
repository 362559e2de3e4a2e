/*
 * Looks a program up on the given environment's PATH and runs it synchronously, with that
 * environment and an empty standard input. Success means a normal exit with status 0. find() is
 * the one lookup that findFirst() and run() build on, so a tool missing from that PATH is never
 * started.
 */
#include "toolrunner.h"

#include <QDebug>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

ToolRunner::ToolRunner(const QProcessEnvironment& environment, int timeoutMsecs)
    : m_environment(environment)
    , m_timeout(timeoutMsecs)
{
}

QString ToolRunner::find(const QString& program) const
{
    // PATH is split on the platform's list separator, ':' on Unix, and empty entries are dropped,
    // so "/usr/bin::/bin" gives two folders.
    const QStringList dirs = m_environment.value(QStringLiteral("PATH"))
                                 .split(QDir::listSeparator(), Qt::SkipEmptyParts);
    // findExecutable() searches the process's own PATH when given no folders.
    if (dirs.isEmpty())
        return QString();
    return QStandardPaths::findExecutable(program, dirs);
}

QString ToolRunner::findFirst(const QStringList& programs) const
{
    // The name is returned as given, not its path; run() looks it up again.
    for (const QString& program : programs) {
        if (!find(program).isEmpty())
            return program;
    }
    return QString();
}

bool ToolRunner::run(const QString& program, const QStringList& arguments, QByteArray* output) const
{
    const QString path = find(program);
    if (path.isEmpty()) {
        qDebug() << "ToolRunner: not installed->" << program;
        return false;
    }

    QProcess process;
    process.setProcessEnvironment(m_environment);
    // With the null device as input, a tool that reads stdin gets end-of-file at once instead of
    // waiting out the time-out.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(path, arguments);
    if (!process.waitForStarted(m_timeout)) {
        qDebug() << "ToolRunner: cannot start->" << program << process.errorString();
        return false;
    }
    // The time-out counts again here, so a run may last up to twice m_timeout; after kill() up to
    // one more second goes to reaping it.
    if (!process.waitForFinished(m_timeout)) {
        qDebug() << "ToolRunner: timed out->" << program;
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Only the first 200 bytes of trimmed standard error reach the log.
        const QByteArray err = process.readAllStandardError().trimmed().left(200);
        qDebug() << "ToolRunner: failed->" << program << "exit" << process.exitCode() << err;
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}
