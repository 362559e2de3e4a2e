// Picture and face downloads and the picture cache, against a loopback server.

#include "facemanager.h"
#include "getfacehttp.h"
#include "getiphttp.h"
#include "httpget.h"
#include "isolatedhome.h"
#include "routeserver.h"
#include "testpictures.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QNetworkProxy>
#include <QPixmap>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTest>

#include <memory>

// The list item is only carried through, so its type stays unknown here.
Q_DECLARE_OPAQUE_POINTER(QListWidgetItem*)

namespace {

// Upper bound in milliseconds for every asynchronous wait below; a passing wait returns as soon as
// its signal or condition arrives, so only a failure costs the full 15 seconds.
constexpr int kWaitMs = 15000;

// Builds a route that serves `body` at exactly `path` as image/png; the other Route fields keep
// their defaults, and callers change status, lengths or stalling on the returned copy.
RouteServer::Route picture(const QByteArray& path, const QByteArray& body)
{
    RouteServer::Route r;
    r.path = path;
    r.body = body;
    r.contentType = "image/png";
    return r;
}

// Every file below `root`, hidden ones included, relative to it.
QStringList filesBelow(const QString& root)
{
    QStringList out;
    // Hidden and system entries are listed too, so dotfiles such as a leftover "girls/.x" are
    // counted, and Subdirectories makes the walk recursive.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // Sorting makes the result independent of directory order, so it can be compared with literal
    // lists.
    out.sort();
    return out;
}

} // namespace

// One isolated home and one loopback server serve the whole run, while init() gives each case its
// own cache root and resets the download limits.
class TestDownloads : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void cacheFoldersUnderUserCache();
    void pictureStoredInGirlsFolder_data();
    void pictureStoredInGirlsFolder();
    void faceStoredInFaceFolder();
    void failedFaceLeavesNoFile_data();
    void failedFaceLeavesNoFile();
    void oversizedDownloadRefused_data();
    void oversizedDownloadRefused();
    void onlyHttpAddresses_data();
    void onlyHttpAddresses();
    void namesFromUrls_data();
    void namesFromUrls();
    void unsafeNamesRefused_data();
    void unsafeNamesRefused();
    void faceIntoPixmapAndCache();
    void ipPage_data();
    void ipPage();
    void requestWithoutWaiting();

private:
    // Created in initTestCase and kept to the end, so every per-case folder lies inside this home.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<RouteServer> m_server;
    QString m_root;
    // Incremented in init(), so each case gets a distinct folder: the third case runs in "c3".
    int m_case = 0;
};

void TestDownloads::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
    // A failure here stops the whole run, since every later path depends on the isolated home.
    QVERIFY(m_home->isValid());
    // Without this, a proxy set in the environment could take the requests instead of the loopback
    // server.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    m_server = std::make_unique<RouteServer>();
}

void TestDownloads::cleanupTestCase()
{
    // Drops the manager before clearing the root and stopping the server, so no later code keeps
    // pointing into the removed test folders.
    FaceManager::cleanup();
    FaceManager::setCacheRoot(QString());
    m_server.reset();
}

void TestDownloads::init()
{
    // A fresh cache per case.
    FaceManager::cleanup();
    // Folder name "c" plus the case counter, under the isolated home; it is created only when
    // something is written there.
    m_root = m_home->filePath(QStringLiteral("c%1").arg(++m_case));
    FaceManager::setCacheRoot(m_root);
    // The order cleanup, setCacheRoot, instance is the one cacheFoldersUnderUserCache also
    // follows, so the new manager is built against this case's root.
    FaceManager::instance();
    // Restores the defaults because the stalled case lowers the timeout to 300 ms and must not
    // leak that into later cases.
    HttpGet::setTransferTimeout(HttpGet::kTransferTimeoutMs);
    HttpGet::setMaxDownloadBytes(HttpGet::kMaxDownloadBytes);
    // Removes the previous case's routes and recorded request targets.
    m_server->clear();
}

// With an empty cache root the manager uses the standard user cache location, which must itself
// lie under the isolated home.
void TestDownloads::cacheFoldersUnderUserCache()
{
    FaceManager::cleanup();
    FaceManager::setCacheRoot(QString());
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QVERIFY(cache.startsWith(m_home->path()));
    QVERIFY(QDir().mkpath(cache + QStringLiteral("/girls")));
    QVERIFY(QDir().mkpath(cache + QStringLiteral("/face")));
    // Seeds a girl picture, a hidden girl file and a face, each holding "old", to see which of
    // them survive the manager's start.
    for (const char* name : {"/girls/5", "/girls/.x", "/face/42"}) {
        QFile file(cache + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
    }

    FaceManager* faces = FaceManager::instance();
    QCOMPARE(faces->girlsDir(), cache + QStringLiteral("/girls/"));
    QCOMPARE(faces->faceDir(), cache + QStringLiteral("/face/"));
    // Girl photos go at every start, faces stay.
    QCOMPARE(filesBelow(cache), QStringList({QStringLiteral("face/42")}));
    QCOMPARE(faces->facePicturePath(QStringLiteral("42")), cache + QStringLiteral("/face/42"));
    // The seeded picture 5 was removed at start, so its lookup yields an empty path.
    QCOMPARE(faces->girlPicturePath(5), QString());
    // 0x0077 covers every group and other permission bit, so the face folder must be accessible to
    // its owner only.
    QCOMPARE(QFile::permissions(faces->faceDir()) & 0x0077, QFileDevice::Permissions());
}

void TestDownloads::pictureStoredInGirlsFolder_data()
{
    QTest::addColumn<bool>("scale");
    QTest::addColumn<QSize>("stored");
    QTest::newRow("as it is") << false << QSize(300, 120);
    // The same 300 by 120 source is stored at 300 by 200 when scaling is on, 200 being two thirds
    // of the 300 width.
    QTest::newRow("scaled to two thirds of its width") << true << QSize(300, 200);
}

void TestDownloads::pictureStoredInGirlsFolder()
{
    QFETCH(bool, scale);
    QFETCH(QSize, stored);
    m_server->add(picture("/pics/77.png", TestPictures::png(QSize(300, 120))));

    // HttpGet deletes itself when done, so a QPointer is used; it turns null instead of dangling,
    // which the last check relies on.
    QPointer<HttpGet> get = new HttpGet;
    QSignalSpy spy(get.data(), &HttpGet::finish);
    // The query and fragment are added on purpose; the check on the server's targets shows they
    // were not sent.
    QVERIFY(get->getPicture(QUrl(QString::fromLatin1(m_server->url("/pics/77.png?size=big#f"))), 77,
                            scale));
    QVERIFY(spy.wait(kWaitMs));
    QCOMPARE(spy.count(), 1);
    // The first finish argument is the id passed in, here 77.
    QCOMPARE(spy.first().first().toLongLong(), 77);

    const QString path = FaceManager::instance()->girlPicturePath(77);
    QCOMPARE(path, FaceManager::instance()->girlsDir() + QStringLiteral("77"));
    // The source is PNG, yet the stored file must read back as BMP.
    QCOMPARE(QImageReader(path).format(), QByteArray("bmp"));
    QCOMPARE(QImage(path).size(), stored);
    // Host, port and path only.
    QCOMPARE(m_server->targets(), QList<QByteArray>({"/pics/77.png"}));
    QTRY_VERIFY_WITH_TIMEOUT(get.isNull(), kWaitMs); // it deletes itself
}

void TestDownloads::faceStoredInFaceFolder()
{
    const QByteArray bytes = TestPictures::png(QSize(40, 40));
    m_server->add(picture("/faces/42.png", bytes));
    QPointer<HttpGet> get = new HttpGet;
    QSignalSpy spy(get.data(), &HttpGet::finish);
    QVERIFY(get->getFace(QUrl(QString::fromLatin1(m_server->url("/faces/42.png"))), 42));
    QVERIFY(spy.wait(kWaitMs));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toLongLong(), 42);

    const QString path = FaceManager::instance()->facePicturePath(QStringLiteral("42"));
    QVERIFY(!path.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Face files are stored byte for byte as downloaded, not re-encoded.
    QCOMPARE(file.readAll(), bytes);
    QCOMPARE(filesBelow(m_root), QStringList({QStringLiteral("face/42")}));
    QTRY_VERIFY_WITH_TIMEOUT(get.isNull(), kWaitMs);
}

void TestDownloads::failedFaceLeavesNoFile_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("hadFace");
    // Three failure kinds, each with and without an earlier face, give six rows.
    for (const char* failure : {"404", "cut short", "stalled"}) {
        QTest::addRow("%s", failure) << failure << false;
        QTest::addRow("%s, earlier face kept", failure) << failure << true;
    }
}

void TestDownloads::failedFaceLeavesNoFile()
{
    QFETCH(QString, failure);
    QFETCH(bool, hadFace);
    RouteServer::Route r = picture("/faces/42.png", TestPictures::png(QSize(200, 200)));
    if (failure == QLatin1String("404")) {
        r.status = 404;
    } else if (failure == QLatin1String("cut short")) {
        // The announced length is twice the body before the connection closes, so the client sees
        // a truncated transfer.
        r.declaredLength = r.body.size() * 2;
        r.closeEarly = true;
    } else {
        r.stall = true;
        // A short transfer timeout ends the stalled case quickly; init() restores the default for
        // the next case.
        HttpGet::setTransferTimeout(300);
    }
    m_server->add(r);
    const QString facePath = FaceManager::instance()->faceDir() + QStringLiteral("42");
    if (hadFace) {
        QFile old(facePath);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier face");
    }

    QPointer<HttpGet> get = new HttpGet;
    QSignalSpy spy(get.data(), &HttpGet::finish);
    QVERIFY(get->getFace(QUrl(QString::fromLatin1(m_server->url("/faces/42.png"))), 42));
    // A failure emits finish twice, first with -1 and then with the id; both the count and the
    // order are checked.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, kWaitMs);
    QCOMPARE(spy.at(0).first().toLongLong(), -1);
    QCOMPARE(spy.at(1).first().toLongLong(), 42);

    // A failed download must leave an earlier face untouched; otherwise no file, not even a
    // partial one, may remain.
    if (hadFace) {
        QFile old(facePath);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("earlier face"));
        QCOMPARE(filesBelow(m_root), QStringList({QStringLiteral("face/42")}));
    } else {
        QCOMPARE(FaceManager::instance()->facePicturePath(QStringLiteral("42")), QString());
        QCOMPARE(filesBelow(m_root), QStringList());
    }
    QTRY_VERIFY_WITH_TIMEOUT(get.isNull(), kWaitMs);
}

void TestDownloads::oversizedDownloadRefused_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("declared");
    for (const char* target : {"face", "picture"}) {
        QTest::addRow("%s: announced too large", target) << target << true;
        QTest::addRow("%s: streamed past the cap", target) << target << false;
    }
}

void TestDownloads::oversizedDownloadRefused()
{
    QFETCH(QString, target);
    QFETCH(bool, declared);
    RouteServer::Route r = picture("/big.png", TestPictures::png(QSize(10, 10)));
    if (declared) {
        // One byte over the cap is announced and the connection is held open, so the refusal has
        // to come from the announced length and not from the end of the stream.
        r.declaredLength = HttpGet::kMaxDownloadBytes + 1; // then held open
    } else {
        // No length is sent and 1 MiB more than the cap is streamed, so the refusal has to come
        // from counting the received bytes.
        r.noLength = true;
        r.fillerBytes = HttpGet::kMaxDownloadBytes + 1024 * 1024;
    }
    m_server->add(r);

    QPointer<HttpGet> get = new HttpGet;
    QSignalSpy spy(get.data(), &HttpGet::finish);
    const QUrl url(QString::fromLatin1(m_server->url("/big.png")));
    QVERIFY(target == QLatin1String("face") ? get->getFace(url, 9)
                                            : get->getPicture(url, 9, false));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, kWaitMs);
    QCOMPARE(spy.at(0).first().toLongLong(), -1);
    QCOMPARE(spy.at(1).first().toLongLong(), 9);
    // Neither a face nor a girl picture may remain after a refused oversized download.
    QCOMPARE(filesBelow(m_root), QStringList());
}

void TestDownloads::onlyHttpAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x.png";
    QTest::newRow("data") << "data:image/png;base64,AAAA";
    QTest::newRow("no host") << "http:///x.png";
    QTest::newRow("relative") << "faces/x.png";
    QTest::newRow("empty") << "";
}

void TestDownloads::onlyHttpAddresses()
{
    QFETCH(QString, url);
    HttpGet get;
    QSignalSpy finished(&get, &HttpGet::finish);
    // All three entry points must refuse these addresses up front by returning false.
    QVERIFY(!get.getFace(QUrl(url), 1));
    QVERIFY(!get.getPicture(QUrl(url), 2, false));
    QVERIFY(!get.request(QUrl(url), true));
    // Gives any queued finish signal a chance to arrive before checking that none was emitted.
    QTest::qWait(20);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(filesBelow(m_root), QStringList());
    // downloadUrl yields an empty QUrl for every refused address.
    QCOMPARE(HttpGet::downloadUrl(QUrl(url)), QUrl());
}

void TestDownloads::namesFromUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name"); // empty: a digest name
    QTest::newRow("plain") << "http://h/faces/a_1-2.jpg"
                           << "a_1-2.jpg";
    QTest::newRow("query ignored") << "http://h/a.jpg?name=../../x"
                                   << "a.jpg";
    QTest::newRow("fragment ignored") << "http://h/a.jpg#../x"
                                      << "a.jpg";
    QTest::newRow("dot dot") << "http://h/x/.."
                             << "";
    QTest::newRow("escaped dot dot") << "http://h/%2e%2e"
                                     << "";
    QTest::newRow("escaped separator") << "http://h/p/%2e%2e%2fevil.png"
                                       << "evil.png";
    QTest::newRow("escaped separators only") << "http://h/%2e%2e%2f%2e%2e%2f"
                                             << "";
    QTest::newRow("backslash") << "http://h/..%5c..%5cx"
                               << "";
    QTest::newRow("hidden") << "http://h/.bashrc"
                            << "";
    QTest::newRow("no path") << "http://h"
                             << "";
    QTest::newRow("NUL") << "http://h/a%00b"
                         << "";
    QTest::newRow("not ASCII") << "http://h/%E5%90%8D.png"
                               << "";
}

void TestDownloads::namesFromUrls()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    const QString made = FaceManager::nameForUrl(QUrl(url));
    QVERIFY2(FaceManager::isSafeName(made), qPrintable(made));
    if (name.isEmpty())
        QVERIFY2(made.size() == 33 && made.startsWith(QLatin1Char('u')), qPrintable(made));
    else
        QCOMPARE(made, name);
    const QString dir = FaceManager::instance()->faceDir();
    // Whatever the URL held, the made name resolves to a file directly inside the face folder.
    QCOMPARE(QFileInfo(dir + made).absolutePath() + QLatin1Char('/'), dir);
}

void TestDownloads::unsafeNamesRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "../x";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("dot") << ".";
    QTest::newRow("separator") << "a/b";
    QTest::newRow("absolute") << "/tmp/x";
    QTest::newRow("backslash") << "..\\x";
    QTest::newRow("hidden") << ".x";
    QTest::newRow("empty") << "";
    QTest::newRow("too long") << QString(256, QLatin1Char('a'));
}

void TestDownloads::unsafeNamesRefused()
{
    QFETCH(QString, name);
    FaceManager* faces = FaceManager::instance();
    // Snapshot of the whole isolated home, so a write anywhere under it, not only in the cache, is
    // noticed.
    const QStringList before = filesBelow(m_home->path());
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(!faces->savePicture(QPixmap::fromImage(image), name, QStringLiteral("PNG")));
    QVERIFY(!faces->savePicture(QPixmap::fromImage(image), name, QStringLiteral("BMP")));
    QVERIFY(!faces->saveFaceData("bytes", name));
    QCOMPARE(faces->facePicturePath(name), QString());
    QCOMPARE(filesBelow(m_home->path()), before);

    // The same calls with a plain name do write, so the refusals above are the names'.
    QVERIFY(
        faces->savePicture(QPixmap::fromImage(image), QStringLiteral("ok"), QStringLiteral("PNG")));
    QVERIFY(!faces->facePicturePath(QStringLiteral("ok")).isEmpty());
}

void TestDownloads::faceIntoPixmapAndCache()
{
    m_server->add(picture("/p/..%2Fevil.png", TestPictures::png(QSize(30, 20))));
    m_server->add(picture("/p/ok.png", TestPictures::png(QSize(30, 20))));

    QPixmap pixmap;
    GetFaceHttp plain;
    plain.setPixmap(&pixmap);
    QVERIFY(plain.request(QUrl(QString::fromLatin1(m_server->url("/p/ok.png"))), true));
    QCOMPARE(pixmap.size(), QSize(30, 20));
    // With a pixmap but no list item, request fills the pixmap and writes nothing to the cache.
    QCOMPARE(filesBelow(m_root), QStringList()); // no item: nothing kept

    // A user id that is no plain name falls back to a name from the URL, inside the folder.
    int item = 0;
    // The int's address only serves as a tag that the signal must hand back unchanged; it is never
    // dereferenced here.
    auto* listItem = reinterpret_cast<QListWidgetItem*>(&item); // only handed back
    GetFaceHttp kept;
    // "../x" is not a plain name, so the saved file is named from the URL's last segment,
    // "evil.png", and the query is ignored.
    kept.setItem(listItem, QStringLiteral("../x"));
    QList<QPair<QListWidgetItem*, QString>> saved;
    connect(&kept, &GetFaceHttp::facesavedsig, this,
            [&saved](QListWidgetItem* i, const QString& name) {
                saved.append({i, name});
            });
    QVERIFY(
        kept.request(QUrl(QString::fromLatin1(m_server->url("/p/..%2fevil.png?x=../../y"))), true));
    // facesavedsig fires once, with the same item and the name actually used.
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().first, listItem);
    QCOMPARE(saved.first().second, QStringLiteral("evil.png"));
    QCOMPARE(filesBelow(m_root), QStringList({QStringLiteral("face/evil.png")}));
    // The user id must not have produced a file at home/x.
    QVERIFY(!QFile::exists(m_home->filePath(QStringLiteral("x"))));

    GetFaceHttp missing;
    missing.setPixmap(&pixmap);
    // No route exists for this path, so request returns false and the error flag is set.
    QVERIFY(!missing.request(QUrl(QString::fromLatin1(m_server->url("/p/none.png"))), true));
    QVERIFY(missing.hasError());
}

void TestDownloads::ipPage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("location");
    QTest::newRow("address and place")
        << "<html><center>您的IP是：[123.45.67.89] 来自：北京市 电信</center></html>"
        << "123.45.67.89"
        << "北京市 电信";
    // A first group of only two digits gives an empty address while the place is still read.
    QTest::newRow("two-digit first group")
        << "<center>您的IP是：[12.45.67.89] 来自：上海市</center>"
        << ""
        << "上海市";
    QTest::newRow("no place") << "<center>[203.0.113.9]</center>"
                              << "203.0.113.9"
                              << "";
}

void TestDownloads::ipPage()
{
    QFETCH(QString, page);
    QFETCH(QString, address);
    QFETCH(QString, location);
    // The body is GB18030 bytes under a gb2312 charset header, and the expected values are the
    // Unicode text, so the reply has to be decoded back.
    QStringEncoder encoder("GB18030");
    RouteServer::Route r;
    r.path = "/ip";
    r.body = encoder.encode(page);
    r.contentType = "text/html; charset=gb2312";
    m_server->add(r);

    // Pre-filled outputs show that results are appended, not assigned.
    QString gotAddress = QStringLiteral("a:");
    QString gotLocation = QStringLiteral("l:");
    GetIpHttp ip;
    ip.setOutputs(&gotAddress, &gotLocation);
    QVERIFY(ip.request(QUrl(QString::fromLatin1(m_server->url("/ip"))), true));
    // Appended to what the outputs held.
    QCOMPARE(gotAddress, QStringLiteral("a:") + address);
    QCOMPARE(gotLocation, QStringLiteral("l:") + location);
}

void TestDownloads::requestWithoutWaiting()
{
    QStringEncoder encoder("GB18030");
    RouteServer::Route r;
    r.path = "/ip";
    r.body = encoder.encode(QStringLiteral("<center>[123.1.2.3] 来自：广州</center>"));
    m_server->add(r);

    QString address;
    QString location;
    GetIpHttp ip;
    ip.setOutputs(&address, &location);
    QSignalSpy done(&ip, &HttpGet::doneSig);
    // With false, request returns at once: the address is still empty and the result arrives with
    // doneSig.
    QVERIFY(ip.request(QUrl(QString::fromLatin1(m_server->url("/ip"))), false));
    QVERIFY(address.isEmpty());
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(address, QStringLiteral("123.1.2.3"));
    QCOMPARE(location, QStringLiteral("广州"));
}

// QTEST_MAIN supplies main(), and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(TestDownloads)
#include "tst_downloads.moc"
