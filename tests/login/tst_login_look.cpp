#include "apppaths.h"
#include "isolatedhome.h"
#include "login.h"
#include "registry.h"
#include "testsession.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>

// The form as the program shows it: with the skin, on a real X server. VEREDOD_SHOTS names
// a folder to keep a picture of it in.
class TestLoginLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void skinnedFormIsCoherent();

private:
    IsolatedHome m_home;
};

void TestLoginLook::initTestCase()
{
    QVERIFY(m_home.isValid());

    QFile skin(QStringLiteral(":/images/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

void TestLoginLook::cleanupTestCase()
{
    TestSession::resetSingletons();
}

void TestLoginLook::skinnedFormIsCoherent()
{
    // A remembered user with a kept password, as most starts look.
    const QString dir = AppPaths::userDataDir() + QStringLiteral("/demo");
    QVERIFY(QDir().mkpath(dir));
    {
        QSettings ini(dir + QStringLiteral("/info.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("/info/AutoSave"), true);
        ini.setValue(QStringLiteral("/info/AutoLogin"), false);
        ini.setValue(QStringLiteral("/info/UserName"), QStringLiteral("demo"));
        ini.setValue(QStringLiteral("/info/PWD"),
                     QStringLiteral("62cc2d8b4bf2d8728120d052163a77df"));
    }
    QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("latestuser"), "demo"));

    Login form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.height() >= 163 && form.height() <= 196);

    const QStringList names = {"lbl_zhanhao",   "cmb_user", "lbl_regist", "lbl_pwd",  "edt_pwd",
                               "lbl_forgetpwd", "chk_auto", "chk_save",   "btn_login"};
    QList<QRect> placed;
    for (const QString& name : names) {
        auto* widget = form.findChild<QWidget*>(name);
        QVERIFY2(widget && widget->isVisible(), qPrintable(name));
        const QRect rect(widget->mapTo(&form, QPoint(0, 0)), widget->size());
        QVERIFY2(form.rect().contains(rect), qPrintable(name));
        for (const QRect& other : placed)
            QVERIFY2(!rect.intersects(other), qPrintable(name));
        placed << rect;
        // Texts are whole: nothing is squeezed below what it needs.
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget))
            QVERIFY2(widget->width() >= widget->sizeHint().width(), qPrintable(name));
    }
    // The Chinese texts are drawn with a font that has them.
    for (const char* name : {"lbl_zhanhao", "lbl_regist", "chk_save"}) {
        auto* widget = form.findChild<QWidget*>(QLatin1String(name));
        QVERIFY2(QFontMetrics(widget->font()).inFontUcs4(0x8D26) ||
                     QFontMetrics(widget->font()).inFontUcs4(0x5BC6),
                 name);
    }
    QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("edt_pwd"))->text(), Login::kPlaceholder);

    QTest::qWait(200); // let the window system draw it
    const QImage image =
        form.screen()->grabWindow(0, form.x(), form.y(), form.width(), form.height()).toImage();
    QCOMPARE(image.size(), form.size());
    // The login button is painted in the skin's colour, not left blank.
    auto* button = form.findChild<QPushButton*>(QStringLiteral("btn_login"));
    const QPoint inButton = button->mapTo(&form, QPoint(4, button->height() / 2));
    QVERIFY(image.pixelColor(inButton) != image.pixelColor(2, 2));

    const QString shots = qEnvironmentVariable("VEREDOD_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        QVERIFY(image.save(shots + QStringLiteral("/login.png")));
    }
}

QTEST_MAIN(TestLoginLook)
#include "tst_login_look.moc"
