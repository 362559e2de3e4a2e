#pragma once

#include <QString>

// Plays the message sound through the program's sound module (in AppPaths::moduleDir()),
// loaded at the first call. Without the module, or without an audio device, the program stays
// silent and says so once in the log.
namespace MessageSound {

// The module's file name without the platform's prefix and suffix.
QString moduleName();
// True when the module was found and asked to play.
bool play(const QString& url, int loops);

} // namespace MessageSound
