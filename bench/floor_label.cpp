// The floor for the clock's running cost: the least a Qt Widgets program does to keep a
// clock on screen, a label that shows the time and changes every second.
#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel label;
    label.resize(276, 184);
    label.setAlignment(Qt::AlignCenter);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &label, [&label] {
        label.setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    });
    timer.start(1000);
    label.show();
    return app.exec();
}
