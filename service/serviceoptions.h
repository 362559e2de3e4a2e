#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

// kalvo-service [--http-port N] [--msg-port N] [--db FILE] [--bind ADDR]
struct ServiceOptions
{
    quint16 httpPort = 18090;
    quint16 msgPort = 18091;
    QString dbPath; // empty: kalvo-service.db in the user's data folder
    QHostAddress bindAddress = QHostAddress(QHostAddress::LocalHost);

    // Arguments without the program name. On failure `error` says why.
    static std::optional<ServiceOptions> parse(const QStringList& args, QString* error);
    static QString usage();

    QString databasePath() const;
};
