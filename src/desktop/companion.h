#pragma once

#include <QString>
#include <QStringList>

// The companion program beside the executable ("Vozozera", "Vozozera.exe" on Windows), told
// of the main window's start and stop with "start" or "stop" and the application key. It is
// started detached and never waited for: a companion still running when the program leaves
// carries on. A missing or failing companion leaves debug lines only.
class Companion
{
public:
    static QString programName();

    // The executable's folder unless given (tests put a stand-in elsewhere).
    explicit Companion(const QString& folder = QString());

    // Where a companion made without a folder is looked for instead of the executable's
    // folder; empty restores that. Tests of windows that tell the companion while they are
    // built have no other way in.
    static void setDefaultFolder(const QString& folder);

    QString programPath() const;

    // True when the companion was started.
    bool start() const;
    bool stop() const;

private:
    bool run(const QString& command) const;

    QString m_folder;
};
