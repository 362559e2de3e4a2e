// The big clock against kalvo-service, with a fake clock: photos at the minute turn, both
// downloads, the hand-over to the small clock, the wallpaper through a recording stand-in
// for the desktop tool, failures, the city strip, the keep-alive and the entry's window.
#include "beautygirlinfo.h"
#include "bigclock.h"
#include "bottomwidget.h"
#include "cityinfo.h"
#include "clock.h"
#include "desktop.h"
#include "facemanager.h"
#include "faketimesource.h"
#include "girlsfolder.h"
#include "girlwidget.h"
#include "httpget.h"
#include "isolatedhome.h"
#include "mainwidget.h"
#include "modalcatcher.h"
#include "msgsocket.h"
#include "mymessagebox.h"
#include "photoengine.h"
#include "registry.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "serviceprocess.h"
#include "servicesettings.h"
#include "testsession.h"
#include "timewidget.h"
#include "toplevels.h"
#include "userinfo.h"
#include "wallpaperfollower.h"
#include "wallpaperstandin.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {
constexpr int kWait = 20000;

QDateTime today(int h, int m, int s)
{
    return QDateTime(QDate::currentDate(), QTime(h, m, s));
}

QImage rgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage girlsFile(qint64 id)
{
    return rgb(QImage(FaceManager::instance()->girlsDir() + QString::number(id)));
}

// The same picture give or take the wallpaper copy's JPEG coding.
bool looksAlike(const QImage& a, const QImage& b)
{
    if (a.isNull() || a.size() != b.size())
        return false;
    const QImage x = rgb(a);
    const QImage y = rgb(b);
    qint64 difference = 0;
    for (int row = 0; row < x.height(); row += 4) {
        for (int col = 0; col < x.width(); col += 4) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            difference +=
                qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    const qint64 samples = qint64((x.width() + 3) / 4) * ((x.height() + 3) / 4) * 3;
    return difference / samples < 6;
}

bool showing(const PhotoEngine& engine, const QString& minute)
{
    return engine.currentPhoto() && engine.currentPhoto()->showTime() == minute;
}

// Every picture the big clock hands to the small clock, as it was at that moment.
struct Handed
{
    QList<QImage> pictures;
    explicit Handed(BigClock* clock)
    {
        QObject::connect(clock, &BigClock::sendgirlpicture, clock,
                         [this](QPixmap* p) { pictures.append(rgb(p->toImage())); });
    }
};

} // namespace

class TestBigClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void windowBuiltInFull();
    void engineRunsWithoutAWindow();
    void startKeepsTheShownWallpaper();
    void minuteTurn();
    void failedDownloadRecovers();
    void girlsFolderStaysBounded();
    void acrossMidnight();
    void locationChoosesTheCity();
    void cityClickNeedsSignIn();
    void wallpaperToggle();
    void picturesOnlyWhileShown();
    void homepage();
    void keepAliveKeepsTheOffset();
    void panelShowsThePhotos();
    void panelShowsTheFailurePicture();

private:
    // The stand-in's calls, each as the program name and its arguments.
    QList<QStringList> wallpaperCalls() const;
    int seriesIdOf(const PhotoEngine& engine, const QString& city) const;

    IsolatedHome m_home;
    WallpaperStandIn m_wallpaper{m_home.filePath(QStringLiteral("bin"))};
    ServiceProcess* m_service = nullptr;
    QString m_record;
    QList<QUrl> m_opened;
};

void TestBigClock::initTestCase()
{
    QVERIFY(m_home.isValid());
    QDir().mkpath(m_home.dataRoot());

    // A plain X server whose only wallpaper tool records its arguments.
    QVERIFY(m_wallpaper.isValid());
    m_record = m_wallpaper.recordPath();

    m_service = new ServiceProcess;
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    RestRequest::setHost(m_service->host());
    // As start-up does: the deployment's key for every request.
    setApplicationKey(ServiceSettings::defaults().appKey);

    FaceManager::setCacheRoot(m_home.cacheDir() + QStringLiteral("/veredod"));
    FaceManager::instance();
    Desktop::setUrlOpener([this](const QUrl& url) {
        m_opened.append(url);
        return true;
    });
}

void TestBigClock::cleanupTestCase()
{
    Desktop::setUrlOpener({});
    WallpaperFollower::waitForIdle(30000);
    SingleRequest::waitForIdle(30000);
    delete m_service;
    TestSession::resetSingletons();
}

void TestBigClock::init()
{
    UserInfo::instance()->clear();
    UserInfo::instance()->setIslogined(false);
    QFile::remove(m_record);
    m_opened.clear();
    HttpGet::setMaxDownloadBytes(HttpGet::kMaxDownloadBytes);
}

void TestBigClock::cleanup()
{
    QVERIFY(WallpaperFollower::waitForIdle(30000));
}

QList<QStringList> TestBigClock::wallpaperCalls() const
{
    QList<QStringList> calls;
    QFile file(m_record);
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("@@ ")))
            calls.append(QStringList{line.mid(3)});
        else if (!line.isEmpty() && !calls.isEmpty())
            calls.last().append(line);
    }
    return calls;
}

int TestBigClock::seriesIdOf(const PhotoEngine& engine, const QString& city) const
{
    for (const CityInfo* series : engine.series()) {
        if (series->city() == city)
            return series->id();
    }
    return -1;
}

void TestBigClock::windowBuiltInFull()
{
    FakeTimeSource time(today(7, 0, 30));
    PhotoEngine engine(&time);
    BigClock clock(&engine);
    QVERIFY(clock.isHidden());
    QCOMPARE(clock.windowTitle(), QStringLiteral("珀岚"));
    QVERIFY(clock.windowFlags() & Qt::FramelessWindowHint);
    clock.showslot(true);
    QVERIFY(QTest::qWaitForWindowExposed(&clock));
    QCOMPARE(clock.size(), QSize(646, 504));
    QCOMPARE(clock.findChild<QWidget*>(QStringLiteral("bigwidget"))->size(), QSize(630, 420));

    // Where no part covers it, the window shows its own background picture.
    const QImage background =
        QImage(QStringLiteral(":/images/bg_bigclock.png")).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(background.size(), clock.size());
    const QImage window = clock.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int compared = 0;
    for (int y = 0; y < clock.height(); y += 7) {
        for (int x = 0; x < clock.width(); x += 7) {
            if (clock.childAt(x, y) || qAlpha(background.pixel(x, y)) != 255)
                continue;
            QCOMPARE(window.pixel(x, y), background.pixel(x, y));
            ++compared;
        }
    }
    QVERIFY(compared > 0);

    // The bottom bar along the photo's foot, inviting to sign in.
    BottomWidget* bar = clock.bottomWidget();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->geometry(), QRect(0, 504 - 60 - 15, 646, 60));
    QVERIFY(bar->findChild<QLabel*>(QStringLiteral("lbl_logininfo"))->isVisible());

    // Until the first photo the default picture shows.
    auto* photo = clock.findChild<GirlWidget*>(QStringLiteral("clockwidget"));
    const QImage shown =
        rgb(photo->palette().brush(QPalette::Active, QPalette::Window).texture().toImage());
    const QImage expected =
        rgb(QPixmap(QStringLiteral(":/images/default-midgirl.jpg"))
                .scaled(photo->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .toImage());
    QCOMPARE(shown, expected);

    // The city strip fills in, and the countdown comes with the first picture, in the
    // photo's corner.
    QTRY_COMPARE_WITH_TIMEOUT(engine.series().size(), 6, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(clock.countdown() && clock.countdown()->isVisible(), kWait);
    QCOMPARE(clock.countdown()->pos(),
             clock.findChild<QWidget*>(QStringLiteral("bigwidget"))->pos() + QPoint(7, 7));
    QTRY_COMPARE_WITH_TIMEOUT(clock.countdown()->text(), QStringLiteral("30"), kWait);

    clock.showslot(false);
    QVERIFY(clock.isHidden());
}

void TestBigClock::engineRunsWithoutAWindow()
{
    FakeTimeSource time(today(13, 0, 58));
    PhotoEngine engine(&time);
    QSignalSpy middle(&engine, &PhotoEngine::middlePictureSig);
    QSignalSpy big(&engine, &PhotoEngine::bigPictureSig);
    QVERIFY(middle.wait(kWait));
    if (big.isEmpty())
        QVERIFY(big.wait(kWait));
    QVERIFY(showing(engine, QStringLiteral("13:00")));

    // The pictures come in memory, as decoded once; the girls folder holds the same ones.
    const QImage mid = middle.last().at(0).value<QImage>();
    QCOMPARE(rgb(mid), girlsFile(engine.currentPhoto()->pcbId()));
    QCOMPARE(engine.middlePicture(), mid);
    const QImage large = big.last().at(0).value<QImage>();
    QCOMPARE(large.size(), QSize(1200, 800));
    QCOMPARE(rgb(large), girlsFile(PhotoEngine::userIdOf(engine.currentPhoto())));

    // The wallpaper file is written from the picture in memory.
    QTRY_COMPARE_WITH_TIMEOUT(wallpaperCalls().size(), 1, kWait);
    const QString wall = wallpaperCalls().first().at(2);
    QCOMPARE(QFileInfo(wall).fileName(), engine.wallpaperName());
    QVERIFY(looksAlike(QImage(wall), large));
}

void TestBigClock::startKeepsTheShownWallpaper()
{
    QDir girls(FaceManager::instance()->girlsDir());
    for (const QString& name : girls.entryList(QDir::Files))
        QVERIFY(girls.remove(name));
    auto write = [&girls](const QString& name, const QDateTime& when) {
        QFile file(girls.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush(); // a later flush would set the time again
        QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
    };
    const QDateTime now = QDateTime::currentDateTime();
    write(QStringLiteral("wallpaper-100-1.jpg"), now.addSecs(-120));
    write(QStringLiteral("wallpaper-200-2.jpg"), now.addSecs(-60));
    write(QStringLiteral("1234"), now);
    write(QStringLiteral("5678"), now.addSecs(-30));

    // The next start empties the folder but for the file the desktop shows.
    FaceManager::cleanup();
    FaceManager::instance();
    QCOMPARE(girls.entryList(QDir::Files), QStringList{QStringLiteral("wallpaper-200-2.jpg")});

    // The engine knows it as the current one, so pruning keeps it until a new one is set.
    FakeTimeSource time(today(3, 0, 30));
    PhotoEngine engine(&time);
    QCOMPARE(engine.wallpaperName(), QStringLiteral("wallpaper-200-2.jpg"));
}

void TestBigClock::minuteTurn()
{
    FakeTimeSource time(today(12, 0, 58));
    PhotoEngine engine(&time);
    BigClock clock(&engine);
    Handed handed(&clock);

    QTRY_VERIFY_WITH_TIMEOUT(showing(engine, QStringLiteral("12:00")), kWait);
    const qint64 firstPhoto = engine.currentPhoto()->pcbId();
    const qint64 firstOwner = PhotoEngine::userIdOf(engine.currentPhoto());
    QVERIFY(firstOwner > 0);

    // The middle picture lands in the girls folder and goes to the small clock.
    QTRY_COMPARE_WITH_TIMEOUT(handed.pictures.size(), 1, kWait);
    const QImage middle = girlsFile(firstPhoto);
    QCOMPARE(middle.size(), QSize(276, 184));
    QCOMPARE(handed.pictures.first(), middle);
    QVERIFY(clock.countdown() && clock.countdown()->isRunning());

    // The large one lands there too and becomes the wallpaper under a name of its own.
    QTRY_COMPARE_WITH_TIMEOUT(wallpaperCalls().size(), 1, kWait);
    const QStringList first = wallpaperCalls().first();
    QCOMPARE(first.size(), 3);
    QCOMPARE(first.at(1), QStringLiteral("--center"));
    const QString firstWall = first.at(2);
    QCOMPARE(QFileInfo(firstWall).absolutePath() + QLatin1Char('/'),
             FaceManager::instance()->girlsDir());
    // A format every desktop's tool reads (xwallpaper reads no BMP).
    QCOMPARE(QImageReader(firstWall).format(), QByteArray("jpeg"));
    QCOMPARE(QImage(firstWall).size(), QSize(1200, 800));
    QVERIFY(looksAlike(QImage(firstWall), girlsFile(firstOwner)));

    // The minute turns: the next tick shows the next photo.
    time.advance(2);
    engine.timeoutSlot();
    QVERIFY(showing(engine, QStringLiteral("12:01")));
    const qint64 secondPhoto = engine.currentPhoto()->pcbId();
    QVERIFY(secondPhoto != firstPhoto);
    QTRY_COMPARE_WITH_TIMEOUT(wallpaperCalls().size(), 2, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(handed.pictures.size(), 2, kWait);
    QCOMPARE(handed.pictures.at(1), girlsFile(secondPhoto));
    QVERIFY(handed.pictures.at(1) != handed.pictures.at(0));
    const QString secondWall = wallpaperCalls().at(1).at(2);
    QVERIFY(secondWall != firstWall);
    QVERIFY(
        looksAlike(QImage(secondWall), girlsFile(PhotoEngine::userIdOf(engine.currentPhoto()))));
    QVERIFY(!looksAlike(QImage(secondWall), QImage(firstWall)));

    // Later ticks of the same minute download nothing again.
    for (int i = 0; i < 3; ++i)
        engine.timeoutSlot();
    QCOMPARE(handed.pictures.size(), 2);
    QCOMPARE(engine.tickInterval(), PhotoEngine::kTickMs);
}

void TestBigClock::failedDownloadRecovers()
{
    FakeTimeSource time(today(12, 10, 58));
    PhotoEngine engine(&time);
    BigClock clock(&engine);
    Handed handed(&clock);
    QTRY_VERIFY_WITH_TIMEOUT(showing(engine, QStringLiteral("12:10")), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(handed.pictures.size(), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(wallpaperCalls().size(), 1, kWait);

    // Every download now fails.
    HttpGet::setMaxDownloadBytes(64);
    time.advance(2);
    engine.timeoutSlot();
    QTRY_COMPARE_WITH_TIMEOUT(handed.pictures.size(), 2, kWait);
    QCOMPARE(handed.pictures.last(), rgb(QImage(QStringLiteral(":/images/no-network.jpg"))));
    QCOMPARE(engine.tickInterval(), PhotoEngine::kSlowTickMs);
    QVERIFY(clock.countdown()->isHidden());

    // The service is reachable again: the next photo shows and the pace is back.
    HttpGet::setMaxDownloadBytes(HttpGet::kMaxDownloadBytes);
    time.advance(60);
    engine.timeoutSlot();
    QVERIFY(showing(engine, QStringLiteral("12:12")));
    QTRY_COMPARE_WITH_TIMEOUT(handed.pictures.size(), 3, kWait);
    QCOMPARE(handed.pictures.last(), girlsFile(engine.currentPhoto()->pcbId()));
    QCOMPARE(engine.tickInterval(), PhotoEngine::kTickMs);
    QVERIFY(!clock.countdown()->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(wallpaperCalls().size(), 2, kWait);
}

void TestBigClock::girlsFolderStaysBounded()
{
    FakeTimeSource time(today(14, 0, 58));
    PhotoEngine engine(&time);
    BigClock clock(&engine);
    Handed handed(&clock);
    QTRY_VERIFY_WITH_TIMEOUT(showing(engine, QStringLiteral("14:00")), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(wallpaperCalls().size(), 1, kWait);

    // Fifteen minutes bring 45 pictures; the list runs out and is fetched again on the way.
    const QDir girls(FaceManager::instance()->girlsDir());
    for (int minute = 1; minute <= 15; ++minute) {
        time.advance(60);
        engine.timeoutSlot();
        const QString due = time.now().toString(QStringLiteral("hh:mm"));
        QTRY_VERIFY_WITH_TIMEOUT(showing(engine, due), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(wallpaperCalls().size(), minute + 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(handed.pictures.size(), minute + 1, kWait);
        QVERIFY(girls.entryList(QDir::Files).size() <= GirlsFolder::kKeep + 3);
    }
    // The current photo's pictures and the wallpaper the desktop shows are all there.
    QVERIFY(QFile::exists(girls.filePath(QString::number(engine.currentPhoto()->pcbId()))));
    QVERIFY(QFile::exists(
        girls.filePath(QString::number(PhotoEngine::userIdOf(engine.currentPhoto())))));
    QVERIFY(QFile::exists(wallpaperCalls().last().at(2)));
}

void TestBigClock::acrossMidnight()
{
    FakeTimeSource time(today(23, 59, 58));
    PhotoEngine engine(&time);
    BigClock clock(&engine);
    Handed handed(&clock);
    QTRY_VERIFY_WITH_TIMEOUT(showing(engine, QStringLiteral("23:59")), kWait);
    QCOMPARE(engine.windowStart(), QStringLiteral("23:58"));
    QCOMPARE(engine.windowEnd(), QStringLiteral("00:09"));
    QTRY_COMPARE_WITH_TIMEOUT(handed.pictures.size(), 1, kWait);

    // The photos after midnight were not dropped as stale meanwhile.
    for (int i = 0; i < 5; ++i)
        engine.timeoutSlot();
    QStringList times;
    for (const BeautyGirlInfo* photo : engine.photos())
        times.append(photo->showTime());
    QVERIFY2(times.contains(QStringLiteral("00:00")) && times.contains(QStringLiteral("00:09")),
             qPrintable(times.join(QLatin1Char(' '))));

    time.advance(2);
    engine.timeoutSlot();
    QVERIFY(showing(engine, QStringLiteral("00:00")));
    QTRY_COMPARE_WITH_TIMEOUT(handed.pictures.size(), 2, kWait);
    QCOMPARE(handed.pictures.last(), girlsFile(engine.currentPhoto()->pcbId()));
    time.advance(60);
    engine.timeoutSlot();
    QVERIFY(showing(engine, QStringLiteral("00:01")));
}

void TestBigClock::locationChoosesTheCity()
{
    FakeTimeSource time(today(8, 0, 30));
    PhotoEngine engine(&time);
    BigClock clock(&engine);
    QTRY_COMPARE_WITH_TIMEOUT(engine.locationText(), QStringLiteral("中国,北京市"), kWait);
    QCOMPARE(UserInfo::instance()->cityAddr(), QStringLiteral("中国 北京市"));
    QTRY_COMPARE_WITH_TIMEOUT(engine.series().size(), 6, kWait);
    const int beijing = seriesIdOf(engine, QStringLiteral("北京"));
    QVERIFY(beijing >= 0);
    QCOMPARE(engine.currentSeriesId(), beijing);
    QVERIFY(clock.cityButton(beijing)->isChecked());
    QCOMPARE(clock.cityButton(beijing)->property("module").toString(), QStringLiteral("city"));
    QTRY_VERIFY_WITH_TIMEOUT(showing(engine, QStringLiteral("08:00")), kWait);
    QCOMPARE(engine.currentPhoto()->takeCity(), QStringLiteral("北京"));
}

void TestBigClock::cityClickNeedsSignIn()
{
    FakeTimeSource time(today(9, 0, 30));
    PhotoEngine engine(&time);
    BigClock clock(&engine);
    QTRY_VERIFY_WITH_TIMEOUT(showing(engine, QStringLiteral("09:00")), kWait);
    const int beijing = engine.currentSeriesId();
    const int shanghai = seriesIdOf(engine, QStringLiteral("上海"));
    QVERIFY(shanghai >= 0 && shanghai != beijing);

    QString text;
    QStringList labels;
    whenMessageBoxShown([&](MyMessageBox* box) {
        text = box->findChild<QLabel*>(QStringLiteral("messageLabel"))->text();
        for (const QLabel* label : box->findChildren<QLabel*>())
            labels.append(label->text());
        box->done(0);
    });
    clock.cityButton(shanghai)->click();
    QCOMPARE(text, QStringLiteral("卡沃登录用户可见"));
    QVERIFY2(labels.contains(QStringLiteral("系统提示")),
             qPrintable(labels.join(QLatin1Char('|'))));
    QCOMPARE(engine.currentSeriesId(), beijing);
    QCOMPARE(engine.currentPhoto()->takeCity(), QStringLiteral("北京"));

    // Signed in, the click takes effect and the bottom bar names the woman.
    UserInfo::instance()->setIslogined(true);
    clock.cityButton(shanghai)->click();
    QCOMPARE(engine.currentSeriesId(), shanghai);
    QTRY_VERIFY_WITH_TIMEOUT(engine.currentPhoto() &&
                                 engine.currentPhoto()->takeCity() == QStringLiteral("上海"),
                             kWait);
    QCOMPARE(clock.bottomWidget()->nickName(), engine.currentPhoto()->nickName());
    QCOMPARE(clock.bottomWidget()->userId(), PhotoEngine::userIdOf(engine.currentPhoto()));
}

void TestBigClock::wallpaperToggle()
{
    FakeTimeSource time(today(10, 0, 30));
    PhotoEngine engine(&time);
    BigClock clock(&engine);
    auto* toggle = clock.findChild<QPushButton*>(QStringLiteral("btn_setwall"));
    QVERIFY(toggle && toggle->isChecked() && engine.isFollowingWallpaper());

    // Without a photo the toggle springs back.
    toggle->click();
    QVERIFY(toggle->isChecked());
    QVERIFY(engine.isFollowingWallpaper());

    QTRY_VERIFY_WITH_TIMEOUT(showing(engine, QStringLiteral("10:00")), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(wallpaperCalls().size(), 1, kWait);

    toggle->click();
    QVERIFY(!toggle->isChecked());
    QVERIFY(!engine.isFollowingWallpaper());
    QCOMPARE(Registry::value(Registry::kalvoKey, QStringLiteral("wallpaper")).toBool(), false);

    // Switched on again, the current photo becomes the wallpaper at once, under a new name.
    toggle->click();
    QVERIFY(toggle->isChecked());
    QVERIFY(engine.isFollowingWallpaper());
    QCOMPARE(Registry::value(Registry::kalvoKey, QStringLiteral("wallpaper")).toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(wallpaperCalls().size(), 2, kWait);
    QVERIFY(wallpaperCalls().at(1).at(2) != wallpaperCalls().at(0).at(2));
}

void TestBigClock::picturesOnlyWhileShown()
{
    FakeTimeSource time(today(12, 0, 30));
    PhotoEngine engine(&time);
    BigClock clock(&engine);
    QTRY_VERIFY_WITH_TIMEOUT(!engine.middlePicture().isNull(), kWait);
    auto* photo = clock.findChild<GirlWidget*>(QStringLiteral("clockwidget"));
    auto texture = [photo] {
        return photo->palette().brush(QPalette::Active, QPalette::Window).texture();
    };
    // Hidden, the window keeps no copy of the photo scaled to its frame.
    QVERIFY(texture().isNull());

    for (int round = 0; round < 2; ++round) {
        clock.showslot(true);
        QVERIFY(QTest::qWaitForWindowExposed(&clock));
        const QImage expected =
            rgb(QPixmap::fromImage(engine.middlePicture())
                    .scaled(photo->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .toImage());
        QCOMPARE(rgb(texture().toImage()), expected);
        clock.showslot(false);
        QVERIFY(texture().isNull());
    }
    // The small clock's picture stays while the window is hidden.
    QVERIFY(!clock.picture()->isNull());
}

void TestBigClock::homepage()
{
    FakeTimeSource time(today(11, 0, 30));
    PhotoEngine engine(&time);
    BigClock clock(&engine);
    clock.openHomepageSlot(true);
    QVERIFY(m_opened.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(showing(engine, QStringLiteral("11:00")), kWait);
    clock.openHomepageSlot(true);
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first(), QUrl(engine.currentPhoto()->spaceUrl()));
    QCOMPARE(m_opened.first().scheme(), QStringLiteral("http"));
}

void TestBigClock::keepAliveKeepsTheOffset()
{
    // This machine's clock an hour behind the server's.
    FakeTimeSource time(QDateTime::currentDateTime().addSecs(-3600));
    PhotoEngine engine(&time);
    BigClock clock(&engine);
    engine.keepAliveSlot();
    QCOMPARE(time.timeSpan(), 0);

    const QString pass =
        QString::fromLatin1(QCryptographicHash::hash("demo123", QCryptographicHash::Md5).toHex());
    UserInfo* user = UserInfo::instance();
    QVERIFY(RequestManager::instance()->login(QStringLiteral("demo"), pass,
                                              RequestManager::defaultAppkey(), user));
    MsgSocket socket;
    QVERIFY(socket.connectToServer(user->serverIP(), quint16(user->serverPort()), 5000));
    MsgSocket::publish(&socket);
    // Connected but not yet authenticated: no time is asked.
    engine.keepAliveSlot();
    QCOMPARE(time.timeSpan(), 0);

    QVERIFY(socket.auth(user->serverToken()));
    engine.keepAliveSlot();
    MsgSocket::publish(nullptr);
    QVERIFY2(qAbs(time.timeSpan() - 3600) <= 5, qPrintable(QString::number(time.timeSpan())));

    // The countdown reads the same offset.
    TimeWidget countdown(nullptr, &time);
    countdown.setRunning(true);
    countdown.timeoutSlot();
    const int second = time.now().addSecs(time.timeSpan()).time().second();
    QCOMPARE(countdown.text(), QStringLiteral("%1").arg(60 - second, 2, 10, QLatin1Char('0')));
    socket.stopReconnect();
    socket.logout();
}

void TestBigClock::panelShowsThePhotos()
{
    FakeTimeSource time(today(9, 30, 58));
    MainWidget window(nullptr, &time);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTRY_VERIFY_WITH_TIMEOUT(showing(*window.engine(), QStringLiteral("09:30")), kWait);
    auto* panel = window.clock()->findChild<GirlWidget*>(QStringLiteral("bgPicture"));
    // The photo is current before its download has landed: read the file each time.
    const qint64 photo = window.engine()->currentPhoto()->pcbId();
    auto expected = [panel, photo] {
        const QImage file = girlsFile(photo);
        if (file.isNull())
            return QImage();
        return rgb(QPixmap::fromImage(file)
                       .scaled(panel->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .toImage());
    };
    auto shown = [panel] {
        return rgb(panel->palette().brush(QPalette::Active, QPalette::Window).texture().toImage());
    };
    QTRY_VERIFY_WITH_TIMEOUT(!expected().isNull() && shown() == expected(), kWait);
    // The small clock has its photo from the engine; the big clock's window, which the
    // program never shows, was not built for it.
    QVERIFY(topLevels<BigClock>().isEmpty());

    QTest::mouseDClick(window.clock(), Qt::LeftButton, {}, QPoint(100, 100));
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first(), QUrl(window.engine()->currentPhoto()->spaceUrl()));
    QVERIFY(topLevels<BigClock>().isEmpty());

    // Asked for later, the window starts hidden with the engine's photo and cities.
    BigClock* big = window.bigClock();
    QVERIFY(big && big->isHidden());
    QVERIFY(big->cityButton(window.engine()->currentSeriesId()));
    QVERIFY(big->cityButton(window.engine()->currentSeriesId())->isChecked());
}

void TestBigClock::panelShowsTheFailurePicture()
{
    FakeTimeSource time(today(12, 10, 58));
    MainWidget window(nullptr, &time);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(showing(*window.engine(), QStringLiteral("12:10")), kWait);

    // Every download now fails: the small clock says so with the engine's failure picture.
    HttpGet::setMaxDownloadBytes(64);
    const auto restore =
        qScopeGuard([] { HttpGet::setMaxDownloadBytes(HttpGet::kMaxDownloadBytes); });
    time.advance(2);
    window.engine()->timeoutSlot();
    QTRY_VERIFY_WITH_TIMEOUT(window.engine()->isFailing(), kWait);
    auto* panel = window.clock()->findChild<GirlWidget*>(QStringLiteral("bgPicture"));
    const QImage expected =
        rgb(QPixmap(QStringLiteral(":/images/no-network.jpg"))
                .scaled(panel->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .toImage());
    QCOMPARE(rgb(panel->palette().brush(QPalette::Active, QPalette::Window).texture().toImage()),
             expected);
    QVERIFY(topLevels<BigClock>().isEmpty());
}

QTEST_MAIN(TestBigClock)
#include "tst_bigclock.moc"
