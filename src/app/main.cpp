#include "mainwidget.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("veredod"));
    QApplication::setApplicationVersion(QStringLiteral(VEREDOD_VERSION));
    Startup::prepareEnvironment(app);
    Startup::quitOnTerminationSignals();

    int code = 0;
    {
        MainWidget window;
        window.show();
        code = app.exec();
        Startup::teardown();
    }
    return code;
}
