#include "mainwidget.h"
#include "startup.h"

#include <QApplication>

#include <optional>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("veredod"));
    QApplication::setApplicationVersion(QStringLiteral(VEREDOD_VERSION));
    Startup::handleTerminationSignals();
    Startup::prepareEnvironment(app);

    int code = 0;
    std::optional<MainWidget> window; // none when a signal ended start-up
    if (!Startup::terminationRequested()) {
        window.emplace();
        Startup::attachWindow(&*window);
        window->show();
        code = app.exec();
    }
    Startup::teardown();
    return code;
}
