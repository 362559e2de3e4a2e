/*
 * Writes a shell script that saves its arguments, one per line, to a file named after itself and
 * its first argument, and reads those files back.
 */
#include "companionstandin.h"

#include <QFile>

namespace CompanionStandIn {

bool write(const QString& programPath, QFileDevice::Permissions permissions)
{
    QFile file(programPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Each run writes to a ".part" file and then renames it, so record() sees either a whole
    // record or none at all.
    file.write("#!/bin/sh\n"
               "printf '%s\\n' \"$@\" > \"$0.$1.part\" && mv \"$0.$1.part\" \"$0.$1\"\n");
    file.close();
    return file.setPermissions(permissions);
}

QString recordPath(const QString& programPath, const QString& command)
{
    return programPath + QLatin1Char('.') + command;
}

QByteArray record(const QString& programPath, const QString& command)
{
    QFile file(recordPath(programPath, command));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace CompanionStandIn
