/*
 * Builds and writes the XDG autostart entry that starts the program with the desktop session.
 * execValue() turns the program path into an Exec value in three steps: percent signs are doubled,
 * the argument is put in double quotes with backslash escapes when it holds a reserved character,
 * and then the general string escapes are applied. entry() places that value in the desktop-entry
 * text, and write() saves the text at the path from entryFile(). The save goes through QSaveFile,
 * so the old entry stays in place until the new one is committed.
 */
#include "autostart.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// Characters that make an Exec argument need double quotes.
bool needsQuotes(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty path still needs quotes, so that the Exec line holds "" rather than nothing.
    if (argument.isEmpty())
        return true;
    for (const QChar c : argument) {
        if (reserved.contains(c))
            return true;
    }
    return false;
}

// The general escapes of a desktop entry's string values, applied on top of the quoting.
QString escapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        // This runs after the quoting, so the backslashes that the quoting added are doubled here.
        // For example, /opt/a$b becomes "/opt/a\$b" and is written as "/opt/a\\$b".
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}
} // namespace

QString AutoStart::entryFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/kalvoapp.desktop");
}

QString AutoStart::execValue(const QString& program)
{
    QString argument = program;
    // A lone "%" would start a field code.
    argument.replace(QLatin1Char('%'), QLatin1String("%%"));
    // The quoting runs after the percent doubling. For example, /opt/my app/run becomes "/opt/my
    // app/run".
    if (needsQuotes(argument)) {
        QString quoted;
        for (const QChar c : argument) {
            // Inside double quotes, only these four characters need a backslash.
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        argument = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    return escapeValue(argument);
}

QByteArray AutoStart::entry(const QString& program, bool enabled)
{
    // Hidden takes the opposite of enabled, and X-GNOME-Autostart-enabled takes the same value.
    // Switching off therefore writes Hidden=true and X-GNOME-Autostart-enabled=false.
    const QString on = enabled ? QStringLiteral("true") : QStringLiteral("false");
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=veredod\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "Hidden=%2\n"
                                        "X-GNOME-Autostart-enabled=%3\n")
                             .arg(execValue(program),
                                  enabled ? QStringLiteral("false") : QStringLiteral("true"), on);
    return text.toUtf8();
}

bool AutoStart::write(const QString& program, bool enabled)
{
    const QString file = entryFile();
    // The autostart folder may not exist yet. mkpath() also returns true when the folder is
    // already there.
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        qDebug() << "setAutoRun: cannot create->" << QFileInfo(file).absolutePath();
        return false;
    }
    QSaveFile out(file);
    // commit() replaces the file only when opening and writing both succeeded; otherwise the
    // previous entry is left as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(entry(program, enabled)) < 0 ||
        !out.commit()) {
        qDebug() << "setAutoRun: cannot write->" << file << out.errorString();
        return false;
    }
    return true;
}
