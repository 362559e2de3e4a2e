#include "platformchoice.h"

#include <QProcessEnvironment>

namespace Desktop {

bool isWaylandSession(const QProcessEnvironment& env)
{
    return env.value(QStringLiteral("XDG_SESSION_TYPE"))
                   .compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0 ||
           !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

QString chooseQtPlatform(const QProcessEnvironment& env, const QStringList& args)
{
    if (!env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return {};
    // Qt reads its own options with one dash or two, anywhere after the program's name.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("-platform") || arg == QLatin1String("--platform"))
            return {};
    }
    if (!isWaylandSession(env))
        return {};
    // Without XWayland, xcb cannot start at all: Wayland placement beats no window.
    if (env.value(QStringLiteral("DISPLAY")).isEmpty())
        return {};
    return QStringLiteral("xcb");
}

void applyQtPlatformChoice(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const QString platform = chooseQtPlatform(QProcessEnvironment::systemEnvironment(), args);
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform.toLocal8Bit());
}

} // namespace Desktop
