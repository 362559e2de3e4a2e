#include "apppaths.h"
#include "desktop.h"
#include "isolatedhome.h"

#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>

// The wallpaper on a real X server (Xvfb): the program sets it through xwallpaper, and the
// root window shows it.
class TestDesktopX11 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void rootWindowShowsPicture_data();
    void rootWindowShowsPicture();

private:
    IsolatedHome m_home;
    QString m_picture;
};

void TestDesktopX11::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server in DISPLAY (the test command runs it under xvfb-run)");
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the xcb platform");
    if (QStandardPaths::findExecutable(QStringLiteral("xwallpaper")).isEmpty())
        QSKIP("xwallpaper is not installed");

    QVERIFY(m_home.isValid());
    // A plain X server: no desktop to ask.
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");

    // 64 x 64, left half red, right half blue, so that placement shows in the pixels.
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 32; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    }
    m_picture = m_home.filePath(QStringLiteral("wall paper 1.png"));
    QVERIFY(image.save(m_picture));
}

void TestDesktopX11::rootWindowShowsPicture_data()
{
    QTest::addColumn<QString>("tile");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QList<QPoint>>("points");
    QTest::addColumn<QStringList>("colours");

    const QSize s = QGuiApplication::primaryScreen()->size();
    const int cx = s.width() / 2;
    const int cy = s.height() / 2;
    const QString red = QStringLiteral("#ff0000");
    const QString blue = QStringLiteral("#0000ff");
    const QString black = QStringLiteral("#000000");

    // Stretch first, so that centring has a covered screen to clear. Stretched edges blend
    // with the border, so its points stay inside.
    QTest::newRow("stretch") << QStringLiteral("0") << QStringLiteral("2")
                             << QList<QPoint>{{s.width() / 8, s.height() / 8},
                                              {s.width() / 4, cy},
                                              {s.width() * 3 / 4, cy},
                                              {s.width() * 7 / 8, s.height() * 7 / 8}}
                             << QStringList{red, red, blue, blue};
    QTest::newRow("centre") << QStringLiteral("0") << QStringLiteral("0")
                            << QList<QPoint>{{2, 2}, {cx - 16, cy}, {cx + 16, cy}}
                            << QStringList{black, red, blue};
    QTest::newRow("tile") << QStringLiteral("1") << QStringLiteral("0")
                          << QList<QPoint>{{2, 2}, {40, 2}, {64 + 2, 64 + 2}, {64 + 40, 2}}
                          << QStringList{red, blue, red, blue};
}

void TestDesktopX11::rootWindowShowsPicture()
{
    QFETCH(QString, tile);
    QFETCH(QString, style);
    QFETCH(QList<QPoint>, points);
    QFETCH(QStringList, colours);

    Desktop::setWallpaperPlacement(tile, style);
    // As the big clock does: on the global thread pool.
    bool ok = false;
    const QString picture = m_picture;
    QThreadPool::globalInstance()->start([&ok, picture] { ok = Desktop::setWallpaper(picture); });
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    QVERIFY(ok);

    const QImage root = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QVERIFY(!root.isNull());
    for (int i = 0; i < points.size(); ++i) {
        const QPoint p = points.at(i);
        const QString actual = QColor(root.pixel(p)).name();
        QVERIFY2(actual == colours.at(i), qPrintable(QStringLiteral("%1 at %2,%3, expected %4")
                                                         .arg(actual)
                                                         .arg(p.x())
                                                         .arg(p.y())
                                                         .arg(colours.at(i))));
    }
}

int main(int argc, char** argv)
{
    // Without an X server the test only reports its skip.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestDesktopX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_x11.moc"
