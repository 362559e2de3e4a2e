#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs a desktop's command-line tool and waits for it: the program is looked up on the PATH
// of the given environment and started with an argument list, never through a shell. Usable
// from any thread (it needs no event loop). A missing tool, a failure or a time-out is one
// debug line and a false result.
class ToolRunner
{
public:
    explicit ToolRunner(const QProcessEnvironment& environment, int timeoutMsecs = 15000);

    void setTimeout(int msecs) { m_timeout = msecs; }
    const QProcessEnvironment& environment() const { return m_environment; }

    // The program's absolute path on the environment's PATH, or empty.
    QString find(const QString& program) const;
    // The first of the programs that is installed, or empty.
    QString findFirst(const QStringList& programs) const;

    // True when the program ran and exited with status 0; its standard output goes to
    // `output` when given.
    bool run(const QString& program, const QStringList& arguments,
             QByteArray* output = nullptr) const;

private:
    QProcessEnvironment m_environment;
    int m_timeout;
};
