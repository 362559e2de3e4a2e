#include "messagesound.h"

#include "apppaths.h"

#include <QDebug>
#include <QLibrary>

namespace MessageSound {

namespace {
using PlayFunction = void (*)(const char* url, int loops);
}

QString moduleName()
{
    return QStringLiteral("veredod-sound");
}

bool play(const QString& url, int loops)
{
    static PlayFunction playFunction = nullptr;
    static bool looked = false;
    if (!looked) {
        looked = true;
        // Only the program's own module folder, found from the executable's path: a module is
        // code, and no other place is trusted.
        QLibrary module(AppPaths::moduleDir() + QLatin1Char('/') + moduleName());
        playFunction = reinterpret_cast<PlayFunction>(module.resolve("veredod_play_sound"));
        if (!playFunction)
            qDebug() << "sound module->" << module.errorString();
    }
    if (!playFunction)
        return false;
    playFunction(url.toUtf8().constData(), loops);
    return true;
}

} // namespace MessageSound
