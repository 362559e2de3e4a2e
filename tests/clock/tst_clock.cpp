/*
 * Tests the Clock panel and its GirlWidget picture: the panel's size and margins, the default
 * picture that appears on first show, how handed pictures are stretched, the double-click signal,
 * and greying in icon mode. Every picture check reads the image back from the Window brush of the
 * widget's palette. So these checks only see pictures that GirlWidget puts there, and nothing
 * drawn in a paint event.
 */
#include "clock.h"
#include "girlwidget.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

class TestClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void panelGeometry();
    void defaultPictureOnFirstShowOnly();
    void pictureIsStretchedToThePanel();
    void doubleClickAsksForHomepage();
    void iconModeGreysWhenDisabled();

private:
    static QImage background(QWidget* w);
    static QPixmap twoColours(int width, int height);
};

// Returns the texture of the active Window brush. A null image means no picture has been set yet,
// which is what defaultPictureOnFirstShowOnly expects before the first show.
QImage TestClock::background(QWidget* w)
{
    return w->palette().brush(QPalette::Active, QPalette::Window).texture().toImage();
}

// Left half red, right half blue. With an odd width the blue half takes the extra column, e.g.
// width 5 gives 2 red columns and 3 blue. The test reads corners of the stretched result to tell
// how it was scaled.
QPixmap TestClock::twoColours(int width, int height)
{
    QPixmap p(width, height);
    QPainter painter(&p);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return p;
}

void TestClock::panelGeometry()
{
    Clock clock;
    clock.show();
    QCOMPARE(clock.size(), QSize(276, 184));
    // 276 minus margins 7 and 6 gives a width of 263, and 184 minus 7 and 7 gives a height of 170.
    auto* picture = clock.findChild<GirlWidget*>(QStringLiteral("bgPicture"));
    QVERIFY(picture);
    // Margins 7, 7, 6, 7.
    QCOMPARE(picture->geometry(), QRect(7, 7, 263, 170));
    auto* label = clock.findChild<QWidget*>(QStringLiteral("lbl_homepage"));
    QVERIFY(label && !label->isVisible());
    QVERIFY(clock.testAttribute(Qt::WA_StyledBackground));
}

void TestClock::defaultPictureOnFirstShowOnly()
{
    Clock clock;
    auto* picture = clock.findChild<GirlWidget*>(QStringLiteral("bgPicture"));
    // Before the first show the picture's brush has no texture at all.
    QVERIFY(background(picture).isNull());
    clock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));
    const QImage first = background(picture);
    QCOMPARE(first.size(), QSize(263, 170));

    QPixmap red = twoColours(40, 40);
    // The 40×40 two-colour picture is stretched to the panel, so pixel (5,5) falls in its red left
    // half.
    clock.setPicture(&red);
    clock.hide();
    clock.show();
    // A later show keeps the picture handed over since.
    QCOMPARE(background(picture).pixelColor(5, 5), QColor(Qt::red));
}

void TestClock::pictureIsStretchedToThePanel()
{
    Clock clock;
    clock.show();
    QPixmap wide = twoColours(1000, 50);
    clock.setPicture(&wide);
    auto* picture = clock.findChild<GirlWidget*>(QStringLiteral("bgPicture"));
    const QImage img = background(picture);
    QCOMPARE(img.size(), QSize(263, 170));
    // Had the 1000×50 picture kept its aspect, at width 263 it would be about 13 rows high and row
    // 168 would not be picture. Red bottom-left and blue top-right show it fills both dimensions.
    QCOMPARE(img.pixelColor(2, 168), QColor(Qt::red));
    QCOMPARE(img.pixelColor(260, 2), QColor(Qt::blue));
    QVERIFY(picture->autoFillBackground());
    QVERIFY(!picture->isIconMode());
}

void TestClock::doubleClickAsksForHomepage()
{
    Clock clock;
    clock.show();
    QSignalSpy spy(&clock, &Clock::showbigclockSig);
    QTest::mouseDClick(&clock, Qt::LeftButton, {}, QPoint(100, 100));
    QCOMPARE(spy.count(), 1);
    // The signal's single argument is expected to be true.
    QCOMPARE(spy.first().first().toBool(), true);
}

void TestClock::iconModeGreysWhenDisabled()
{
    GirlWidget w;
    w.resize(40, 40);
    QPixmap p(40, 40);
    p.fill(Qt::red);
    w.setIconPixmap(&p, true);
    QVERIFY(w.isIconMode());
    QCOMPARE(background(&w).pixelColor(20, 20), QColor(Qt::red));
    w.setIconPixmap(&p, false);
    const QColor grey = background(&w).pixelColor(20, 20);
    // Saturation below 60 on Qt's 0 to 255 scale counts as grey; on failure the colour's name is
    // printed.
    QVERIFY2(grey.hsvSaturation() < 60, qPrintable(grey.name()));
    w.setPixmap(&p);
    QVERIFY(!w.isIconMode());
}

QTEST_MAIN(TestClock)
#include "tst_clock.moc"
