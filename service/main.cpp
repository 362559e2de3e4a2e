/*
 * Sets up the process (offscreen Qt platform, SIGPIPE ignored, descriptor limit raised) and parses
 * the options. It then prints help, prints the update public key, or starts KalvoService and runs
 * the Qt event loop until a shutdown signal arrives. The exit code is 0 on success, 2 for bad
 * options, and 1 when the key or the service fails.
 */
#include "kalvoservice.h"
#include "serviceoptions.h"
#include "shutdownsignals.h"
#include "updatesigner.h"

#include <QGuiApplication>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    // The pictures need fonts, not a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A write to a peer that has gone away then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A thousand message connections and the web side's take more descriptors than the
    // usual soft limit of 1024.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        // Only the soft limit moves, up to the hard limit; the hard limit is left as it is.
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kalvo-service"));

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(qPrintable(ServiceOptions::usage()), stdout);
        return 0;
    }
    QString error;
    const std::optional<ServiceOptions> options = ServiceOptions::parse(args, &error);
    if (!options) {
        std::fprintf(stderr, "kalvo-service: %s\n%s", qPrintable(error),
                     qPrintable(ServiceOptions::usage()));
        // Bad options get their own exit code, 2, apart from the 1 used for runtime failures.
        return 2;
    }

    if (options->printUpdateKey) {
        // Only the hex on standard output, so that scripts can take it as it is.
        const std::unique_ptr<UpdateSigner> signer =
            UpdateSigner::loadOrCreate(options->updateKeyPath, &error);
        if (!signer) {
            std::fprintf(stderr, "kalvo-service: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("%s\n", qPrintable(signer->publicKeyHex()));
        return 0;
    }

    KalvoService service(*options);
    if (!service.start(&error)) {
        std::fprintf(stderr, "kalvo-service: %s\n", qPrintable(error));
        return 1;
    }
    if (service.seededThisRun())
        std::fprintf(stderr, "kalvo-service: created %s with the demo data\n",
                     qPrintable(options->databasePath()));
    std::printf("listening http=%u msg=%u\n", unsigned(service.httpPort()),
                unsigned(service.msgPort()));
    // The line is flushed at once because stdout on a pipe would otherwise hold it in the buffer,
    // and a reader waiting for the ports would wait with it.
    std::fflush(stdout);

    ShutdownSignals shutdown;
    QObject::connect(&shutdown, &ShutdownSignals::shutdownRequested, &app, &QCoreApplication::quit);
    const int rc = app.exec();
    // After the loop ends, the web threads and the message listener are stopped while every part
    // of the service still exists.
    service.stop();
    return rc;
}
