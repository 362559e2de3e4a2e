#include "mainwidget.h"
#include "platformchoice.h"
#include "singleinstance.h"
#include "startup.h"

#include <QApplication>

#include <optional>

int main(int argc, char* argv[])
{
    // A Wayland session and no platform chosen: through XWayland, where the frameless windows
    // can place themselves.
    Desktop::applyQtPlatformChoice(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("veredod"));
    QApplication::setApplicationVersion(QStringLiteral(VEREDOD_VERSION));
    // Ties the windows to the installed menu entry (its icon and name in docks and portals).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kalvo.veredod"));
    Startup::handleTerminationSignals();
    // Fonts, image plug-ins and the small clock's first picture load beside the claim and
    // the window's construction.
    Startup::BackgroundWarmUp warmUp;
    // Before anything shows or asks the network: a copy already running shows its window.
    SingleInstance instance;
    if (instance.claim() != SingleInstance::Claim::Run)
        return 0;
    Startup::prepareEnvironment(app);

    int code = 0;
    std::optional<MainWidget> window; // none when a signal ended start-up
    if (!Startup::terminationRequested()) {
        window.emplace();
        Startup::attachWindow(&*window, &instance);
        window->show();
        code = app.exec();
    }
    Startup::teardown();
    return code;
}
