/*
 * Tests TitleBar: each button emits only its own signal, the login label asks for sign-in, and
 * loginSlot fills the login label and head picture from the UserInfo singleton. A face is taken
 * from FaceManager's cache when one is there, otherwise it is downloaded from a local RouteServer,
 * whose request log shows whether a download happened. init gives every case its own cache
 * directory and resets UserInfo and the server, so no case sees another's faces or requests.
 */
#include "clicklabel.h"
#include "facemanager.h"
#include "httpget.h"
#include "isolatedhome.h"
#include "routeserver.h"
#include "testpictures.h"
#include "titlebar.h"
#include "userinfo.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
// The id faces are cached and served under. Its decimal form names the cache entries and matches
// the /face/42.png route.
constexpr qint64 kUser = 42;

QLabel* head(TitleBar& bar)
{
    return bar.findChild<QLabel*>(QStringLiteral("lbl_head"));
}

// Gives an invalid QColor when the label has no pixmap, so cases can compare a picture before it
// arrives.
QColor headColour(TitleBar& bar)
{
    const QImage image = head(bar)->pixmap().toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.rect().center());
}

// The default face as the head label shows it.
QImage defaultFace(TitleBar& bar)
{
    // Smooth scaling to the label's size, ignoring aspect ratio, so it matches the default face
    // pixel for pixel as the label is expected to show it.
    return QPixmap(QStringLiteral(":/images/default-face.png"))
        .scaled(head(bar)->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .toImage();
}
} // namespace

class TestTitleBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void buttonsReportClicks_data();
    void buttonsReportClicks();
    void loginLabelAsksForSignIn();
    void signedInShowsNameAndCityAsText();
    void signedOutChangesNothing();
    void cachedFaceNeedsNoDownload();
    void faceDownloadedWhenNotCached();
    void failedFaceDownloadShowsDefault_data();
    void failedFaceDownloadShowsDefault();

private:
    void signIn(const QString& faceUrl);

    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<RouteServer> m_server;
    // Numbers the per-case cache directories c1, c2 and so on.
    int m_case = 0;
};

void TestTitleBar::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    m_server = std::make_unique<RouteServer>();
}

void TestTitleBar::init()
{
    // A fresh face cache per case.
    FaceManager::cleanup();
    // The order matters: cleanup first, then the new root, then instance(), so the new instance is
    // made after the root is set.
    FaceManager::setCacheRoot(m_home->filePath(QStringLiteral("c%1").arg(++m_case)));
    FaceManager::instance();
    UserInfo::cleanup();
    m_server->clear();
}

void TestTitleBar::cleanup()
{
    UserInfo::cleanup();
}

void TestTitleBar::cleanupTestCase()
{
    FaceManager::cleanup();
    // Clears the root before the home is destroyed with the test object.
    FaceManager::setCacheRoot(QString());
    m_server.reset();
}

void TestTitleBar::signIn(const QString& faceUrl)
{
    UserInfo* user = UserInfo::instance();
    user->setUserid(kUser);
    // A name that looks like markup, so the escaping of the login label can be checked.
    user->setRealName(QStringLiteral("<b>小明</b>"));
    user->setCityAddr(QStringLiteral("北京"));
    user->setFaceUrl(faceUrl);
}

void TestTitleBar::buttonsReportClicks_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("signal"); // index into the spies below

    QTest::newRow("detail") << QStringLiteral("btn_detail") << 0;
    QTest::newRow("sound") << QStringLiteral("btn_sound") << 1;
    QTest::newRow("skin") << QStringLiteral("btn_skin") << 2;
    QTest::newRow("min") << QStringLiteral("btn_min") << 3;
    QTest::newRow("close") << QStringLiteral("btn_close") << 4;
}

void TestTitleBar::buttonsReportClicks()
{
    QFETCH(QString, button);
    QFETCH(int, signal);

    TitleBar bar;
    QSignalSpy detail(&bar, &TitleBar::detailSig);
    QSignalSpy sound(&bar, &TitleBar::soundSig);
    QSignalSpy skin(&bar, &TitleBar::skinSig);
    QSignalSpy min(&bar, &TitleBar::minSig);
    QSignalSpy close(&bar, &TitleBar::closeSig);
    QSignalSpy login(&bar, &TitleBar::loginSig);
    // The order matches the signal column. The login spy is last and is never expected to fire.
    const QList<QSignalSpy*> spies = {&detail, &sound, &skin, &min, &close, &login};

    auto* target = bar.findChild<QPushButton*>(button);
    QVERIFY(target);
    // The buttons carry no text.
    QVERIFY(target->text().isEmpty());
    QTest::mouseClick(target, Qt::LeftButton);
    for (int i = 0; i < spies.size(); ++i)
        QCOMPARE(spies.at(i)->count(), i == signal ? 1 : 0);
}

void TestTitleBar::loginLabelAsksForSignIn()
{
    TitleBar bar;
    QSignalSpy login(&bar, &TitleBar::loginSig);
    auto* label = bar.findChild<ClickLabel*>(QStringLiteral("lbl_login"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("[请登录]"));
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(login.count(), 1);
    // loginSig carries true when the label is clicked.
    QCOMPARE(login.first().first().toBool(), true);
}

void TestTitleBar::signedInShowsNameAndCityAsText()
{
    TitleBar bar;
    // A cached face for kUser. The ftp address is not expected to be fetched at all.
    FaceManager::instance()->saveImage(QImage(8, 8, QImage::Format_RGB32), QString::number(kUser),
                                       QStringLiteral("PNG"));
    signIn(QStringLiteral("ftp://127.0.0.1/none.png"));
    bar.loginSlot(true);

    auto* label = bar.findChild<ClickLabel*>(QStringLiteral("lbl_login"));
    // A name from the service that looks like markup is shown as it is.
    QCOMPARE(label->text(),
             QStringLiteral("<font color=white >&lt;b&gt;小明&lt;/b&gt;[北京]</font>"));
    // The label is resized to its size hint after the text changes.
    QCOMPARE(label->size(), label->sizeHint());
}

void TestTitleBar::signedOutChangesNothing()
{
    TitleBar bar;
    signIn(m_server->url("/face/42.png"));
    // Signing out leaves the prompt, an empty head and no request to the server.
    bar.loginSlot(false);
    QCOMPARE(bar.findChild<ClickLabel*>(QStringLiteral("lbl_login"))->text(),
             QStringLiteral("[请登录]"));
    QVERIFY(head(bar)->pixmap().isNull());
    QVERIFY(m_server->targets().isEmpty());
}

void TestTitleBar::cachedFaceNeedsNoDownload()
{
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(FaceManager::instance()->saveImage(red, QString::number(kUser), QStringLiteral("PNG")));
    // The server could serve a blue face at the same path, but red shows and no request is made,
    // so the cache wins.
    m_server->add(
        {"/face/42.png", {}, 200, TestPictures::png(QSize(40, 40), Qt::blue), "image/png"});

    TitleBar bar;
    signIn(QString::fromLatin1(m_server->url("/face/42.png")));
    bar.loginSlot(true);
    QCOMPARE(headColour(bar), QColor(Qt::red));
    // The cached picture is scaled to the label's size.
    QCOMPARE(head(bar)->pixmap().size(), head(bar)->size());
    QVERIFY(m_server->targets().isEmpty());
}

void TestTitleBar::faceDownloadedWhenNotCached()
{
    // Held until a second request for it waits, so that the test decides when it ends.
    RouteServer::Route route{
        "/face/42.png", {}, 200, TestPictures::png(QSize(40, 40), Qt::blue), "image/png"};
    route.gate = 2;
    m_server->add(route);

    TitleBar bar;
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(Qt::green);
    FaceManager::instance()->saveImage(green, QStringLiteral("7"), QStringLiteral("PNG"));
    // A green face shown first through getfaceSlot for id 7, so the wait can be seen keeping it.
    bar.getfaceSlot(7);
    QCOMPARE(headColour(bar), QColor(Qt::green));

    signIn(QString::fromLatin1(m_server->url("/face/42.png")));
    bar.loginSlot(true);
    QTRY_COMPARE(m_server->targets().size(), 1);
    // Until the download ends, the previous picture stays.
    QCOMPARE(headColour(bar), QColor(Qt::green));

    // A second request for the same path lets the gated route answer. The id 99 has nothing to do
    // with the bar, which must then show the blue face within 10 seconds.
    auto* other = new HttpGet;
    QVERIFY(other->getFace(QUrl(QString::fromLatin1(m_server->url("/face/42.png"))), 99));
    QTRY_COMPARE_WITH_TIMEOUT(headColour(bar), QColor(Qt::blue), 10000);
}

void TestTitleBar::failedFaceDownloadShowsDefault_data()
{
    QTest::addColumn<QString>("faceUrl");
    QTest::addColumn<bool>("requested");

    // A 404 still counts as one request, while a file address and an empty one never reach the
    // server. All three end with the default face.
    QTest::newRow("not found") << QStringLiteral("/face/none.png") << true;
    QTest::newRow("not http") << QStringLiteral("file:///etc/hostname") << false;
    QTest::newRow("no address") << QString() << false;
}

void TestTitleBar::failedFaceDownloadShowsDefault()
{
    QFETCH(QString, faceUrl);
    QFETCH(bool, requested);

    // Paths starting with a slash are made into addresses on the local server.
    if (faceUrl.startsWith(QLatin1Char('/')))
        faceUrl = QString::fromLatin1(m_server->url(faceUrl.toLatin1()));
    TitleBar bar;
    signIn(faceUrl);
    bar.loginSlot(true);
    QTRY_COMPARE_WITH_TIMEOUT(head(bar)->pixmap().toImage(), defaultFace(bar), 10000);
    QCOMPARE(m_server->targets().size(), requested ? 1 : 0);
}

QTEST_MAIN(TestTitleBar)
#include "tst_titlebar.moc"
