// Photos from the service that are not whole, or declare an absurd size: refused by the
// download, never shown, never the wallpaper; the clock keeps the picture it had.
#include "beautygirlinfo.h"
#include "facemanager.h"
#include "faketimesource.h"
#include "httpget.h"
#include "isolatedhome.h"
#include "photoengine.h"
#include "recordingproxy.h"
#include "restrequest.h"
#include "routeserver.h"
#include "safepicture.h"
#include "serviceprocess.h"
#include "servicesettings.h"
#include "testpictures.h"
#include "testsession.h"
#include "userinfo.h"
#include "wallpaperfollower.h"
#include "wallpaperstandin.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
// Timeout in milliseconds for waits on downloads and the service.
constexpr int kWait = 20000;

// The given time on today's date, in local time.
QDateTime today(int h, int m, int s)
{
    return QDateTime(QDate::currentDate(), QTime(h, m, s));
}

// Pictures the download refused, counted from its log line.
std::atomic<int> g_refused{0};
// The handler that was in place before, so every message still reaches it.
QtMessageHandler g_previous = nullptr;

// Counts every message of any type that carries the refusal phrase, then passes it on.
void countRefusals(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.contains(QLatin1String("not a whole picture")))
        ++g_refused;
    if (g_previous)
        g_previous(type, context, text);
}

// Serves the body as image/jpeg at exactly the given path.
RouteServer::Route jpegRoute(const QByteArray& path, const QByteArray& body)
{
    RouteServer::Route route;
    route.path = path;
    route.body = body;
    route.contentType = "image/jpeg";
    return route;
}
} // namespace

class TestClockPictures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void verdicts_data();
    void verdicts();
    void downloadRefuses_data();
    void downloadRefuses();
    void truncatedPhotoIsNeitherShownNorTheWallpaper();

private:
    int wallpaperCalls() const;

    IsolatedHome m_home;
    // Built from m_home, which is declared just above and so constructed first; reordering these
    // members would use it before it exists.
    WallpaperStandIn m_wallpaper{m_home.filePath(QStringLiteral("bin"))};
    // Created only in the last test and reset in cleanupTestCase, the proxy before the service it
    // forwards to.
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<RecordingProxy> m_proxy;
    RouteServer m_pictures;
};

// Requests to the local servers bypass any proxy. The cache root is set after cleanup and before
// instance(), so the singleton is created on the isolated cache. The counting handler goes in
// last.
void TestClockPictures::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(m_wallpaper.isValid());
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    FaceManager::cleanup();
    FaceManager::setCacheRoot(m_home.cacheDir() + QStringLiteral("/veredod"));
    FaceManager::instance();
    g_previous = qInstallMessageHandler(countRefusals);
}

// Waits for wallpaper work and requests to settle, then restores the handler, clears the host,
// drops the proxy, the service and the singletons.
void TestClockPictures::cleanupTestCase()
{
    QVERIFY(WallpaperFollower::waitForIdle(30000));
    SingleRequest::waitForIdle(30000);
    qInstallMessageHandler(g_previous);
    RestRequest::setHost(QString());
    m_proxy.reset();
    m_service.reset();
    TestSession::resetSingletons();
}

int TestClockPictures::wallpaperCalls() const
{
    QFile file(m_wallpaper.recordPath());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count("@@ "));
}

// Whether the limits are a photo's or a face's changes the verdict on size alone: 5000×5000 is too
// large for a face, 1920×1080 is a whole photo, and 7681×10 is too large for a photo. Bytes after
// a JPEG's end still count as whole.
void TestClockPictures::verdicts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("photo"); // the photo's limits, else a face's
    QTest::addColumn<int>("verdict");

    using V = SafePicture::Verdict;
    const QByteArray jpeg = TestPictures::jpeg(QSize(300, 200));
    const QByteArray png = TestPictures::png(QSize(300, 200));
    QTest::newRow("whole JPEG") << jpeg << true << int(V::Whole);
    QTest::newRow("whole PNG") << png << true << int(V::Whole);
    QTest::newRow("JPEG without its last two bytes")
        << jpeg.chopped(2) << true << int(V::Truncated);
    QTest::newRow("JPEG cut in the middle") << TestPictures::cut(jpeg) << true << int(V::Truncated);
    QTest::newRow("JPEG with bytes after its end")
        << jpeg + QByteArray(64, '\0') << true << int(V::Whole);
    QTest::newRow("PNG without its last chunk") << png.chopped(12) << true << int(V::Truncated);
    QTest::newRow("PNG cut in the middle") << TestPictures::cut(png) << true << int(V::Truncated);
    QTest::newRow("photo declaring 30000×30000")
        << TestPictures::jpegDeclaring(QSize(30000, 30000)) << true << int(V::TooLarge);
    QTest::newRow("photo 1920×1080")
        << TestPictures::jpeg(QSize(1920, 1080)) << true << int(V::Whole);
    QTest::newRow("face declaring 5000×5000")
        << TestPictures::jpegDeclaring(QSize(5000, 5000)) << false << int(V::TooLarge);
    QTest::newRow("photo declaring 7681×10")
        << TestPictures::jpegDeclaring(QSize(7681, 10)) << true << int(V::TooLarge);
    QTest::newRow("HTML") << QByteArray("<html>404</html>") << true << int(V::NotAPicture);
    QTest::newRow("nothing") << QByteArray() << true << int(V::NotAPicture);
}

void TestClockPictures::verdicts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, photo);
    QFETCH(int, verdict);

    SafePicture::Verdict said = SafePicture::Verdict::Whole;
    const QImage image =
        SafePicture::fromData(bytes, photo ? SafePicture::kPhoto : SafePicture::kFace, &said);
    QCOMPARE(int(said), verdict);
    // A picture comes back exactly when the verdict is Whole.
    QCOMPARE(image.isNull(), verdict != int(SafePicture::Verdict::Whole));
}

void TestClockPictures::downloadRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("kept");

    QTest::newRow("whole") << TestPictures::jpeg(QSize(300, 200)) << true;
    QTest::newRow("truncated") << TestPictures::cut(TestPictures::jpeg(QSize(300, 200))) << false;
    QTest::newRow("bomb") << TestPictures::jpegDeclaring(QSize(30000, 30000)) << false;
}

// The static counter gives each row its own path and id, 7001 and up, so nothing stored by an
// earlier row can satisfy a later one.
void TestClockPictures::downloadRefuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, kept);

    static int n = 0;
    const QByteArray path = "/photo/" + QByteArray::number(++n) + ".jpg";
    m_pictures.add(jpegRoute(path, bytes));
    const qint64 id = 7000 + n;
    auto* download = new HttpGet;
    QSignalSpy picture(download, &HttpGet::pictureSig);
    QSignalSpy finished(download, &HttpGet::finish);
    QVERIFY(download->getPicture(QUrl(QString::fromLatin1(m_pictures.url(path))), id, false));
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), kWait);
    // The download itself went well; the picture is what is refused.
    QCOMPARE(finished.first().first().toLongLong(), id);
    QCOMPARE(picture.size(), kept ? 1 : 0);
    // No stored path means the refused picture was never saved.
    QCOMPARE(FaceManager::instance()->girlPicturePath(id).isEmpty(), !kept);
}

// The proxy rewrites only getBeautyList answers. Each photo's middle and big pictures are pointed
// at the test server by its showTime without the colon, e.g. "09:01" becomes /m/0901.jpg and
// /b/0901.jpg. The counter shows the rewrite ran.
void TestClockPictures::truncatedPhotoIsNeitherShownNorTheWallpaper()
{
    m_service = std::make_unique<ServiceProcess>();
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    m_proxy = std::make_unique<RecordingProxy>(m_service->httpPort());
    QVERIFY(m_proxy->isListening());
    setApplicationKey(ServiceSettings::defaults().appKey);
    // Each photo's pictures come from the test's server, by the minute it is due.
    std::atomic<int> rewritten{0};
    const QByteArray base = m_pictures.url("/");
    m_proxy->setRewrite([&rewritten, base](const QByteArray& target, const QByteArray& answer) {
        if (!target.contains("beauty/getBeautyList"))
            return answer;
        QJsonArray photos;
        for (const QJsonValue& value :
             QJsonDocument::fromJson(RecordingProxy::bodyOf(answer)).array()) {
            QJsonObject photo = value.toObject();
            const QString minute = photo.value(QStringLiteral("showTime")).toString().remove(u':');
            photo.insert(QStringLiteral("middlephoto"),
                         QString::fromLatin1(base) + QStringLiteral("m/%1.jpg").arg(minute));
            photo.insert(QStringLiteral("bigphoto"),
                         QString::fromLatin1(base) + QStringLiteral("b/%1.jpg").arg(minute));
            photos.append(photo);
        }
        ++rewritten;
        return RecordingProxy::replaceBody(answer, QJsonDocument(photos).toJson());
    });
    RestRequest::setHost(m_proxy->host());

    const QByteArray whole = TestPictures::jpeg(QSize(300, 200), Qt::darkGreen);
    const QByteArray truncated = TestPictures::cut(TestPictures::jpeg(QSize(300, 200), Qt::red));
    // 09:00 and 09:02 get whole pictures; 09:01 gets cut ones.
    for (const QByteArray& minute : {QByteArray("0900"), QByteArray("0902")}) {
        m_pictures.add(jpegRoute("/m/" + minute + ".jpg", whole));
        m_pictures.add(jpegRoute("/b/" + minute + ".jpg", whole));
    }
    m_pictures.add(jpegRoute("/m/0901.jpg", truncated));
    m_pictures.add(jpegRoute("/b/0901.jpg", truncated));

    // At 09:00:58 the 09:00 photo is due; each advance of 60 moves to the next minute.
    FakeTimeSource time(today(9, 0, 58));
    PhotoEngine engine(&time);
    QSignalSpy middle(&engine, &PhotoEngine::middlePictureSig);
    QSignalSpy big(&engine, &PhotoEngine::bigPictureSig);
    QTRY_COMPARE_WITH_TIMEOUT(middle.size(), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(wallpaperCalls(), 1, kWait);
    QVERIFY(rewritten > 0);
    const QImage shown = engine.middlePicture();
    QVERIFY(!shown.isNull());

    // The next minute's photo arrives cut short: both downloads refuse it.
    const int refusedBefore = g_refused;
    time.advance(60);
    engine.timeoutSlot();
    QCOMPARE(engine.currentPhoto()->showTime(), QStringLiteral("09:01"));
    // Two refusals: one each from the middle and big downloads.
    QTRY_COMPARE_WITH_TIMEOUT(g_refused - refusedBefore, 2, kWait);
    QVERIFY(WallpaperFollower::waitForIdle(30000));
    QCOMPARE(middle.size(), 1);
    QCOMPARE(big.size(), 1);
    QCOMPARE(wallpaperCalls(), 1);
    // The clock keeps the picture it had, and is not failing: the service answered.
    QCOMPARE(engine.middlePicture(), shown);
    QVERIFY(!engine.isFailing());
    QVERIFY(engine.bigPicture().isNull());
    // Refused: no whole big picture exists to become the wallpaper.
    QVERIFY(!engine.setFollowingWallpaper(true)); // nothing whole to make the wallpaper

    // A whole one after it shows and becomes the wallpaper as usual.
    time.advance(60);
    engine.timeoutSlot();
    QTRY_COMPARE_WITH_TIMEOUT(middle.size(), 2, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(wallpaperCalls(), 2, kWait);
    engine.close();
}

QTEST_MAIN(TestClockPictures)
#include "tst_clockpictures.moc"
