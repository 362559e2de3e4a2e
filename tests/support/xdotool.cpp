#include "xdotool.h"

#include <QProcess>

namespace {
constexpr int kWaitMs = 20000; // a bound for the tool's run, never a timing check
} // namespace

namespace XdoTool {

bool run(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(kWaitMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool key(const QString& keys)
{
    return run({QStringLiteral("key"), keys});
}

} // namespace XdoTool
