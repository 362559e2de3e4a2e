// Each window carries its own rules: the application's sheet holds only what every window
// needs, and a window built on its own, with no help from main(), is styled all the same.

#include "maskwidget.h"
#include "skin.h"
#include "titledialog.h"
#include "titlewidget.h"

#include <QApplication>
#include <QLabel>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <thread>

Q_DECLARE_METATYPE(Skin::Sheet)

namespace {

QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << msg;
}

std::unique_ptr<QWidget> makeWindow(const QString& kind)
{
    if (kind == QLatin1String("dialog"))
        return std::make_unique<TitleDialog>();
    if (kind == QLatin1String("tip"))
        return std::make_unique<TitleWidget>();
    return std::make_unique<MaskWidget>();
}

} // namespace

class TestSkin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void sheetsParse_data();
    void sheetsParse();
    void baseHoldsNoWindowRules();
    void applicationFontIsTheSkins();
    void windowStylesItself_data();
    void windowStylesItself();
    void picturesAreNotKeptByQt();
    void preparedPictureIsTakenOnce();
};

void TestSkin::init()
{
    // As the program starts: only the base is the application's.
    qApp->setStyleSheet(Skin::text(Skin::Sheet::Base));
}

void TestSkin::cleanup()
{
    qApp->setStyleSheet(QString());
}

void TestSkin::sheetsParse_data()
{
    QTest::addColumn<Skin::Sheet>("sheet");
    QTest::newRow("base") << Skin::Sheet::Base;
    QTest::newRow("dialog") << Skin::Sheet::Dialog;
    QTest::newRow("frame") << Skin::Sheet::Frame;
    QTest::newRow("main") << Skin::Sheet::Main;
    QTest::newRow("chat") << Skin::Sheet::Chat;
    QTest::newRow("big clock") << Skin::Sheet::BigClock;
    QTest::newRow("user card") << Skin::Sheet::UserCard;
    QTest::newRow("notices") << Skin::Sheet::Notices;
}

void TestSkin::sheetsParse()
{
    QFETCH(Skin::Sheet, sheet);
    QVERIFY(!Skin::text(sheet).isEmpty());
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    {
        // A sheet is parsed when a widget under it is first styled.
        QWidget window;
        Skin::apply(&window, sheet);
        new QLabel(QStringLiteral("小红"), &window);
        window.resize(100, 40);
        window.grab();
    }
    qInstallMessageHandler(previous);
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    // One weight of the CJK face: a bold rule would load a second one (about 2.5 MB).
    QVERIFY(!Skin::text(sheet).contains(QLatin1String("font-weight")));
}

void TestSkin::baseHoldsNoWindowRules()
{
    QString base = Skin::text(Skin::Sheet::Base);
    base.remove(QRegularExpression(QStringLiteral(R"(/\*.*?\*/)"),
                                   QRegularExpression::DotMatchesEverythingOption));
    QVERIFY(base.contains(QLatin1String("QToolTip")));
    // Every widget of every window is matched against the base: it names no window.
    for (const char* window :
         {"MaskWidget", "MainWidget", "ChatWidget", "Login", "Clock", "ListsWidget", "BigClock",
          "BottomWidget", "UserCard", "NotifyWidget", "OnlineWidget", "TitleDialog", "TitleWidget",
          "MyMessageBox", "Options", "AboutWidget", "UpdateWidget"}) {
        const QRegularExpression name(QStringLiteral("\\b%1\\b").arg(QLatin1String(window)));
        QVERIFY2(!base.contains(name), window);
    }
}

void TestSkin::applicationFontIsTheSkins()
{
    // The families the program sets as the application font are those the base sheet gives
    // every widget: text laid out before styling then needs no other face.
    QLabel label(QStringLiteral("小红"));
    label.ensurePolished();
    QCOMPARE(label.font().families(), Skin::fontFamilies());
}

void TestSkin::windowStylesItself_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<qreal>("points");
    // Sized and coloured only by rules of the window's own sheet.
    QTest::newRow("framed dialog") << "dialog"
                                   << "titleLabel" << QColor(Qt::white) << 10.5;
    QTest::newRow("tip window") << "tip"
                                << "titleLabel" << QColor(Qt::white) << 10.5;
    QTest::newRow("main and chat frame") << "frame"
                                         << "lbl_user" << QColor(Qt::white) << 11.0;
}

void TestSkin::windowStylesItself()
{
    QFETCH(QString, kind);
    QFETCH(QString, label);
    QFETCH(QColor, colour);
    QFETCH(qreal, points);
    const std::unique_ptr<QWidget> window = makeWindow(kind);
    window->ensurePolished();
    auto* shown = window->findChild<QLabel*>(label);
    QVERIFY(shown);
    shown->ensurePolished();
    QCOMPARE(shown->font().pointSizeF(), points);
    QCOMPARE(shown->palette().color(QPalette::WindowText), colour);

    // The same label outside the window gets none of it.
    QWidget plain;
    auto* other = new QLabel(&plain);
    other->setObjectName(label);
    other->ensurePolished();
    QVERIFY(other->font().pointSizeF() != points);
    QVERIFY(other->palette().color(QPalette::WindowText) != colour);
}

void TestSkin::picturesAreNotKeptByQt()
{
    // QPixmap::load keeps what it reads in Qt's pixmap cache: a second load of the same file
    // shares its pixels, which stay in memory after every window has let them go.
    const QString path = QStringLiteral(":/images/no-network-big.jpg");
    QPixmap first;
    QVERIFY(first.load(path));
    QPixmap second;
    QVERIFY(second.load(path));
    QCOMPARE(second.cacheKey(), first.cacheKey());

    // A skin picture is decoded for its caller alone: the cache has nothing of it to share.
    QPixmapCache::clear();
    const QPixmap picture = Skin::picture(path);
    QCOMPARE(picture.size(), QSize(630, 420));
    QPixmap later;
    QVERIFY(later.load(path));
    QVERIFY(later.cacheKey() != picture.cacheKey());
    QCOMPARE(later.toImage(), picture.toImage());
    QVERIFY(Skin::picture(QStringLiteral(":/images/missing.jpg")).isNull());
}

void TestSkin::preparedPictureIsTakenOnce()
{
    // Decoded ahead on another thread, as start-up does for the first window: the window gets
    // that picture, the same as its own decode would be, and a later call decodes again.
    const QString path = QStringLiteral(":/images/no-network.jpg");
    std::thread ahead([path] { Skin::preparePicture(path); });
    ahead.join();
    const QImage expected = QImage(path).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(Skin::picture(path).toImage().convertToFormat(QImage::Format_RGB32), expected);
    QCOMPARE(Skin::picture(path).toImage().convertToFormat(QImage::Format_RGB32), expected);
    // A picture that does not decode is prepared as nothing, and is nothing when asked.
    Skin::preparePicture(QStringLiteral(":/images/missing.png"));
    QVERIFY(Skin::picture(QStringLiteral(":/images/missing.png")).isNull());
}

QTEST_MAIN(TestSkin)
#include "tst_skin.moc"
