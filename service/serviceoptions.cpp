/*
 * Parses the service's command-line arguments into a ServiceOptions value, and supplies the usage
 * text and the database path. parse walks the list once. Each option either sets a flag or takes
 * one value, given after "=" or as the next argument, and the value is checked before it is
 * stored. The first bad argument stops parsing and leaves its reason in `error`. Defaults are the
 * member initialisers in the header, so options that are not given keep them.
 */
#include "serviceoptions.h"

#include <QRegularExpression>

#include <QDir>
#include <QStandardPaths>

namespace {
// Accepts only text that toUInt reads as a whole number up to 65535. "0" passes and means any free
// port; "-1", "80a" and "70000" give nullopt.
std::optional<quint16> parsePort(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return std::nullopt;
    return quint16(value);
}
} // namespace

const QString ServiceOptions::kClientVersion = QStringLiteral("2.0.0");

// The usage text; its defaults and limits have to match the member initialisers and the checks in
// parse.
QString ServiceOptions::usage()
{
    return QStringLiteral(
        "usage: kalvo-service [--http-port N] [--msg-port N] [--db FILE] "
        "[--bind ADDR] [--offer-version X] [--demo-contacts N] "
        "[--demo-console] [--update-key FILE [--print-update-key]]\n"
        "  --http-port N  web side port (default 18090, 0 = any free port)\n"
        "  --msg-port N   message side port (default 18091, 0 = any free port)\n"
        "  --db FILE      database file, created with demo data when missing\n"
        "  --bind ADDR    address to listen on (default 127.0.0.1)\n"
        "  --offer-version X  version the update check offers (default the\n"
        "                 client's own, 2.0.0: no update)\n"
        "  --demo-contacts N  give \"demo\" N more contacts (up to 100000)\n"
        "  --demo-console serve the demo console at /demo also when ADDR is\n"
        "                 not loopback (on loopback it is always served)\n"
        "  --update-key FILE  sign the update offer with the Ed25519 private\n"
        "                 key in FILE (PEM); a new key is made there, readable\n"
        "                 by the owner only, when FILE does not exist. Without\n"
        "                 it the offer is unsigned and clients do not install it\n"
        "  --print-update-key  print the public half of the --update-key key\n"
        "                 (64 hex digits, the client's UpdateKey) and exit\n");
}

std::optional<ServiceOptions> ServiceOptions::parse(const QStringList& args, QString* error)
{
    ServiceOptions options;
    // Options may repeat, and the last value wins, because each one simply overwrites its field.
    for (int i = 0; i < args.size(); ++i) {
        QString name = args.at(i);
        // The two flags are matched before the "=" split, so "--demo-console=1" reaches the
        // known-name check as "--demo-console" and is reported as an unknown option.
        if (name == QLatin1String("--demo-console")) {
            options.demoConsole = true;
            continue;
        }
        if (name == QLatin1String("--print-update-key")) {
            options.printUpdateKey = true;
            continue;
        }
        QString value;
        bool inlineValue = false;
        // eq > 0 rather than eq >= 0: an "=" at position 0 cannot split off a name.
        // "--http-port=8080" becomes the name "--http-port" and the value "8080", and the next
        // argument is not consumed.
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        if (name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }
        const QStringList known = {QStringLiteral("--http-port"),
                                   QStringLiteral("--msg-port"),
                                   QStringLiteral("--db"),
                                   QStringLiteral("--bind"),
                                   QStringLiteral("--offer-version"),
                                   QStringLiteral("--demo-contacts"),
                                   QStringLiteral("--update-key")};
        // Anything outside the list fails here, including bare values and single-dash forms. So
        // every branch below handles a known name, and the final else can only be "--bind".
        if (!known.contains(name)) {
            *error = QStringLiteral("unknown option %1").arg(name);
            return std::nullopt;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(name);
                return std::nullopt;
            }
            // ++i consumes the value, so the loop does not treat it as the next option name.
            value = args.at(++i);
        }
        if (name == QLatin1String("--http-port") || name == QLatin1String("--msg-port")) {
            const std::optional<quint16> port = parsePort(value);
            if (!port) {
                *error = QStringLiteral("%1: not a port: %2").arg(name, value);
                return std::nullopt;
            }
            (name == QLatin1String("--http-port") ? options.httpPort : options.msgPort) = *port;
        } else if (name == QLatin1String("--demo-contacts")) {
            bool ok = false;
            const int count = value.toInt(&ok);
            // toInt fails on empty or non-numeric text. The range 0 to 100000 matches the limit
            // stated in usage.
            if (!ok || count < 0 || count > 100000) {
                *error =
                    QStringLiteral("--demo-contacts: not a count from 0 to 100000: %1").arg(value);
                return std::nullopt;
            }
            options.demoContacts = count;
        } else if (name == QLatin1String("--db")) {
            // Only an inline form such as "--db=" can give an empty value here; a separate empty
            // argument is caught the same way.
            if (value.isEmpty()) {
                *error = QStringLiteral("--db needs a file name");
                return std::nullopt;
            }
            options.dbPath = value;
        } else if (name == QLatin1String("--update-key")) {
            if (value.isEmpty()) {
                *error = QStringLiteral("--update-key needs a file name");
                return std::nullopt;
            }
            options.updateKeyPath = value;
        } else if (name == QLatin1String("--offer-version")) {
            // One to four dot-separated parts of 1 to 9 digits each. "2.0.0" and "3" pass;
            // "2.0.0.1.5", "v2" and "2..0" do not. Nine digits keep each part within a 32-bit
            // integer.
            static const QRegularExpression version(QStringLiteral("^\\d{1,9}(\\.\\d{1,9}){0,3}$"));
            if (!version.match(value).hasMatch()) {
                *error = QStringLiteral("--offer-version: not a version: %1").arg(value);
                return std::nullopt;
            }
            options.offerVersion = value;
        } else {
            // "localhost" is mapped by hand because QHostAddress parses only numeric addresses and
            // would give a null address for a host name.
            const QHostAddress address = value == QLatin1String("localhost")
                                             ? QHostAddress(QHostAddress::LocalHost)
                                             : QHostAddress(value);
            if (address.isNull()) {
                *error = QStringLiteral("--bind: not an address: %1").arg(value);
                return std::nullopt;
            }
            options.bindAddress = address;
        }
    }
    // Checked after the loop, so "--print-update-key" may come before or after "--update-key".
    if (options.printUpdateKey && options.updateKeyPath.isEmpty()) {
        *error = QStringLiteral("--print-update-key needs --update-key FILE");
        return std::nullopt;
    }
    return options;
}

// An explicit --db path is returned as given. Otherwise the application's local data folder is
// created if needed (mkpath's result is not checked), and the file name is appended to it.
QString ServiceOptions::databasePath() const
{
    if (!dbPath.isEmpty())
        return dbPath;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(dir);
    return dir + QStringLiteral("/kalvo-service.db");
}
