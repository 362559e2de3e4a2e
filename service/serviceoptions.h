#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

// kalvo-service [--http-port N] [--msg-port N] [--db FILE] [--bind ADDR] [--offer-version X]
//               [--demo-contacts N] [--demo-console] [--update-key FILE [--print-update-key]]
struct ServiceOptions
{
    quint16 httpPort = 18090;
    quint16 msgPort = 18091;
    QString dbPath; // empty: kalvo-service.db in the user's data folder
    QHostAddress bindAddress = QHostAddress(QHostAddress::LocalHost);
    // The version the update check offers. By default the one the client starts out with,
    // so that a demo run shows no update dialog at every start.
    QString offerVersion = kClientVersion;
    static const QString kClientVersion;
    int demoContacts = 0; // extra contacts for "demo"
    // The demo console also when listening beyond loopback.
    bool demoConsole = false;
    // The private key that signs the update offer (made there when missing); empty: the
    // offer goes unsigned, and the client refuses to install it.
    QString updateKeyPath;
    // Print the public half of the update key and exit, instead of serving.
    bool printUpdateKey = false;

    // Arguments without the program name. On failure `error` says why.
    static std::optional<ServiceOptions> parse(const QStringList& args, QString* error);
    static QString usage();

    QString databasePath() const;
};
