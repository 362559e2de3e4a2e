#include "screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>

namespace Screenshot {

QImage take(QScreen* screen, const QRect& area, const QString& name)
{
    QTest::qWait(300); // the window manager-less X server paints without a signal to wait on
    const QImage image =
        screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    const QString dir = qEnvironmentVariable("VEREDOD_SHOTS");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    return image;
}

} // namespace Screenshot
