// Faces from the service as the contact rows paint them: a picture bomb or a face cut short
// shows the default face and is read once, not at every repaint.
#include "facecache.h"
#include "facemanager.h"
#include "isolatedhome.h"
#include "safepicture.h"
#include "testpictures.h"

#include <QFile>
#include <QImage>
#include <QtTest>

#include <memory>

namespace {
bool writeFace(qint64 userId, const QByteArray& bytes)
{
    QFile file(FaceManager::instance()->faceDir() + QString::number(userId));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QImage picture(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}
} // namespace

class TestFaceCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void refusedOnce_data();
    void refusedOnce();
    void wholeFaceAfterARefusal();

private:
    std::unique_ptr<IsolatedHome> m_home;
};

void TestFaceCache::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    FaceManager::cleanup();
    FaceManager::setCacheRoot(m_home->cacheDir() + QStringLiteral("/veredod"));
}

void TestFaceCache::cleanupTestCase()
{
    FaceManager::cleanup();
}

void TestFaceCache::refusedOnce_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("shown");

    QTest::newRow("declares 30000×30000")
        << TestPictures::jpegDeclaring(QSize(30000, 30000)) << false;
    QTest::newRow("declares 5000×10") << TestPictures::jpegDeclaring(QSize(5000, 10)) << false;
    QTest::newRow("JPEG cut short")
        << TestPictures::cut(TestPictures::jpeg(QSize(120, 120))) << false;
    QTest::newRow("PNG cut short")
        << TestPictures::cut(TestPictures::png(QSize(120, 120))) << false;
    QTest::newRow("not a picture") << QByteArray("<html>gone</html>") << false;
    QTest::newRow("whole JPEG") << TestPictures::jpeg(QSize(120, 120), Qt::red) << true;
    QTest::newRow("whole PNG at the bound") << TestPictures::png(QSize(4096, 8), Qt::red) << true;
}

void TestFaceCache::refusedOnce()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, shown);
    QVERIFY(!bytes.isEmpty());

    static qint64 userId = 500;
    ++userId;
    QVERIFY(writeFace(userId, bytes));
    FaceCache cache;
    const QImage defaultFace = picture(FaceCache::defaultFace(40, true));

    const QImage first = picture(cache.face(userId, 40, true));
    QCOMPARE(first != defaultFace, shown);
    QCOMPARE(cache.reads(), 1);
    // Repaints of the same row read nothing again.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(picture(cache.face(userId, 40, true)), first);
    QCOMPARE(cache.reads(), 1);
    if (!shown) {
        // A refusal holds for the picture, whatever size or look a row asks of it.
        QCOMPARE(picture(cache.face(userId, 35, true)), picture(FaceCache::defaultFace(35, true)));
        QCOMPARE(picture(cache.face(userId, 40, false)),
                 picture(FaceCache::defaultFace(40, false)));
        QCOMPARE(cache.reads(), 1);
    }
}

void TestFaceCache::wholeFaceAfterARefusal()
{
    // The bomb is replaced by a real face (a download ended): it shows.
    const qint64 userId = 900;
    QVERIFY(writeFace(userId, TestPictures::jpegDeclaring(QSize(30000, 30000))));
    FaceCache cache;
    QCOMPARE(picture(cache.face(userId, 40, true)), picture(FaceCache::defaultFace(40, true)));
    QVERIFY(writeFace(userId, TestPictures::png(QSize(60, 60), Qt::blue)));
    cache.forget(userId);
    QCOMPARE(picture(cache.face(userId, 40, true)).pixelColor(20, 20), QColor(Qt::blue));
    QCOMPARE(cache.reads(), 2);
}

QTEST_MAIN(TestFaceCache)
#include "tst_facecache.moc"
