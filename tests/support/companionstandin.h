#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// A stand-in for the companion program: a shell script that writes its arguments, one a
// line, to "<itself>.<first argument>"; each record appears whole.
namespace CompanionStandIn {

bool write(const QString& programPath,
           QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
// Where the stand-in records a run with `command` as its first argument.
QString recordPath(const QString& programPath, const QString& command);
// That record's bytes; empty while there is none.
QByteArray record(const QString& programPath, const QString& command);

} // namespace CompanionStandIn
