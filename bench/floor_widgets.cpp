// The floor for start-up and memory: the least a Qt Widgets program does to show a window.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("floor 12:34"));
    label.resize(276, 184);
    label.show();
    return app.exec();
}
