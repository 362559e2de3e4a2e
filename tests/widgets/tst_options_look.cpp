#include "config.h"
#include "globalhotkey.h"
#include "isolatedhome.h"
#include "options.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QTest>

// The settings dialog as the program shows it: with the skin, on a real X server.
// VEREDOD_SHOTS names a folder to keep a picture of it in.
class TestOptionsLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void skinnedDialogIsCoherent_data();
    void skinnedDialogIsCoherent();

private:
    IsolatedHome m_home;
};

void TestOptionsLook::initTestCase()
{
    QVERIFY(m_home.isValid());
    QFile skin(QStringLiteral(":/images/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

void TestOptionsLook::cleanupTestCase()
{
    Config::destroy();
}

void TestOptionsLook::skinnedDialogIsCoherent_data()
{
    QTest::addColumn<bool>("noHotkey");
    QTest::addColumn<QString>("shot");

    QTest::newRow("with a hotkey") << false << QStringLiteral("options.png");
    // The line that says the desktop gives no hotkey fits in as well.
    QTest::newRow("no hotkey on this desktop") << true << QStringLiteral("options-nohotkey.png");
}

void TestOptionsLook::skinnedDialogIsCoherent()
{
    QFETCH(bool, noHotkey);
    QFETCH(QString, shot);

    Options dialog;
    if (noHotkey)
        dialog.showHotkeyAvailability(GlobalHotkey::Availability::Unavailable);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Each group of siblings: all shown, inside the dialog, apart, texts whole.
    QList<QStringList> rows = {{"chk_AutoRun", "chk_AutoLogin", "chk_ShowTooltip",
                                "chk_SoundNotify", "chk_Online", "grp_wall", "grp_close", "btn_ok",
                                "btn_cancel", "btn_apply"},
                               {"rb_middle", "rb_stretch", "rb_tile"},
                               {"rb_hide", "rb_close"}};
    if (noHotkey)
        rows.first().append(QStringLiteral("lbl_hotkey"));
    for (const QStringList& names : rows) {
        QList<QRect> placed;
        for (const QString& name : names) {
            auto* widget = dialog.findChild<QWidget*>(name);
            QVERIFY2(widget && widget->isVisible(), qPrintable(name));
            const QRect rect(widget->mapTo(&dialog, QPoint(0, 0)), widget->size());
            QVERIFY2(dialog.rect().contains(rect), qPrintable(name));
            for (const QRect& other : placed)
                QVERIFY2(!rect.intersects(other), qPrintable(name));
            placed << rect;
            if (qobject_cast<QAbstractButton*>(widget))
                QVERIFY2(widget->width() >= widget->sizeHint().width(), qPrintable(name));
            if (auto* label = qobject_cast<QLabel*>(widget))
                QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                         qPrintable(name));
        }
    }
    // The Chinese texts are drawn with a font that has them (设).
    QVERIFY(QFontMetrics(dialog.findChild<QWidget*>("chk_AutoRun")->font()).inFontUcs4(0x81EA));

    QTest::qWait(200); // let the window system draw it
    const QImage image =
        dialog.screen()
            ->grabWindow(0, dialog.x(), dialog.y(), dialog.width(), dialog.height())
            .toImage();
    QCOMPARE(image.size(), dialog.size());
    // The OK button is painted in the skin's colour, not left blank.
    auto* ok = dialog.findChild<QWidget*>(QStringLiteral("btn_ok"));
    const QPoint inButton = ok->mapTo(&dialog, QPoint(4, ok->height() / 2));
    QVERIFY(image.pixelColor(inButton) !=
            image.pixelColor(dialog.width() / 2, dialog.height() - 4));

    const QString shots = qEnvironmentVariable("VEREDOD_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        QVERIFY(image.save(shots + QLatin1Char('/') + shot));
    }
}

QTEST_MAIN(TestOptionsLook)
#include "tst_options_look.moc"
