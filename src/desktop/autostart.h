#pragma once

#include <QByteArray>
#include <QString>

// The XDG autostart entry "kalvoapp.desktop" in the user's autostart folder, which starts
// the program with the desktop session. Switching it off keeps the entry with Hidden=true,
// the XDG way of an empty value.
class AutoStart
{
public:
    static QString entryFile();
    // The Exec value for `program`: quoted and escaped as desktop entries require.
    static QString execValue(const QString& program);
    static QByteArray entry(const QString& program, bool enabled);
    // Writes the entry; false (and a debug line) when it could not be written.
    static bool write(const QString& program, bool enabled);
};
