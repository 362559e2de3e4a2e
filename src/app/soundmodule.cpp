// The message sound, in a module of its own that the program loads at the first message:
// Qt Multimedia and the audio libraries under it stay out of every start.
#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>

extern "C" Q_DECL_EXPORT void veredod_play_sound(const char* url, int loops)
{
    // One effect for the whole run, on the GUI thread that calls it, ended with the
    // application object.
    static QSoundEffect* effect = nullptr;
    if (!effect) {
        effect = new QSoundEffect(QCoreApplication::instance());
        effect->setSource(QUrl(QString::fromUtf8(url)));
    }
    effect->setLoopCount(loops);
    effect->play();
}
