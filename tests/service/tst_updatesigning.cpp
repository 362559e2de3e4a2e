#include "httpexchange.h"
#include "serviceprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/stat.h>

#include <memory>

namespace {
const QByteArray kAppKey = "7D41C0E9B28F4A65935E1B0C6FA2D873";
const QRegularExpression kPublicHex(QStringLiteral("^[0-9a-f]{64}$"));
const QRegularExpression kSignatureHex(QStringLiteral("^[0-9a-f]{128}$"));

struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The check the client makes: the raw public key over the offer's Version and Sha256.
bool verifies(const QString& publicHex, const QString& signatureHex, const QString& version,
              const QString& sha256)
{
    const QByteArray raw = QByteArray::fromHex(publicHex.toLatin1());
    const QByteArray signature = QByteArray::fromHex(signatureHex.toLatin1());
    const QByteArray message =
        "veredod-update\n" + version.toUtf8() + '\n' + sha256.toLower().toUtf8() + '\n';
    const Pkey key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw.constData()),
        size_t(raw.size())));
    if (!key)
        return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok =
        ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()),
                         size_t(signature.size()),
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         size_t(message.size())) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

QByteArray privatePem(EVP_PKEY* key)
{
    BIO* out = BIO_new(BIO_s_mem());
    QByteArray pem;
    if (PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        pem = QByteArray(data, size);
    }
    BIO_free(out);
    return pem;
}

QByteArray publicPem(EVP_PKEY* key)
{
    BIO* out = BIO_new(BIO_s_mem());
    QByteArray pem;
    if (PEM_write_bio_PUBKEY(out, key) == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        pem = QByteArray(data, size);
    }
    BIO_free(out);
    return pem;
}

QString rawPublicHex(EVP_PKEY* key)
{
    unsigned char raw[32];
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), int(size)).toHex());
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runService(const QStringList& args)
{
    QProcess p;
    p.start(ServiceProcess::binary(), args);
    Run run;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}
} // namespace

// The update offer signed with the publisher's key, checked as the client checks it.
class TestUpdateSigning : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void offerIsSigned_data();
    void offerIsSigned();
    void noKeyNoSignature();
    void brokenKeyFileIsRefused_data();
    void brokenKeyFileIsRefused();

private:
    QJsonObject versionAnswer(const ServiceProcess& service);

    QTemporaryDir m_dir;
    QString m_databasePath; // seeded once, shared by the services one after another
};

void TestUpdateSigning::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_databasePath = m_dir.filePath(QStringLiteral("service.db"));
}

QJsonObject TestUpdateSigning::versionAnswer(const ServiceProcess& service)
{
    const HttpAnswer a = httpExchange(
        service.httpPort(),
        httpRequest(service.httpPort(), "GET", "/apps/veziror/help/version?appkey=" + kAppKey));
    if (a.status != 200)
        return {};
    return QJsonDocument::fromJson(a.body).object();
}

void TestUpdateSigning::offerIsSigned_data()
{
    QTest::addColumn<QStringList>("offer");
    QTest::addColumn<bool>("keyGiven"); // false: the service makes the key file
    QTest::newRow("own version, new key") << QStringList{} << false;
    QTest::newRow("2.0.1, new key") << QStringList{"--offer-version", "2.0.1"} << false;
    QTest::newRow("2.0.10, key given") << QStringList{"--offer-version", "2.0.10"} << true;
}

void TestUpdateSigning::offerIsSigned()
{
    QFETCH(QStringList, offer);
    QFETCH(bool, keyGiven);
    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("update.key"));
    QString givenPublic;
    if (keyGiven) {
        const Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
        QVERIFY(key);
        QVERIFY(writeFile(keyPath, privatePem(key.get())));
        givenPublic = rawPublicHex(key.get());
    }

    ServiceProcess service(m_databasePath);
    service.setExtraArguments(QStringList{QStringLiteral("--update-key"), keyPath} + offer);
    // With no umask to narrow them, the file's permissions are exactly those it was made with.
    const mode_t oldMask = ::umask(0);
    const bool started = service.start();
    ::umask(oldMask);
    QVERIFY2(started, qPrintable(service.lastError()));

    const QFileInfo info(keyPath);
    QVERIFY(info.exists());
    if (!keyGiven) {
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(keyPath).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QVERIFY(readFile(keyPath).startsWith("-----BEGIN PRIVATE KEY-----\n"));
    }
    const QByteArray keyBytes = readFile(keyPath);

    const QJsonObject answer = versionAnswer(service);
    const QString version = answer.value(QLatin1String("Version")).toString();
    const QString sha256 = answer.value(QLatin1String("Sha256")).toString();
    const QString signature = answer.value(QLatin1String("Signature")).toString();
    QCOMPARE(version, offer.isEmpty() ? QStringLiteral("2.0.0") : offer.last());
    QVERIFY2(kSignatureHex.match(signature).hasMatch(), qPrintable(signature));
    QVERIFY(service.stop());

    const Run printed =
        runService({QStringLiteral("--update-key"), keyPath, QStringLiteral("--print-update-key")});
    QCOMPARE(printed.exitCode, 0);
    const QString publicHex = QString::fromLatin1(printed.out).trimmed();
    QVERIFY2(kPublicHex.match(publicHex).hasMatch(), printed.out.constData());
    QCOMPARE(printed.out, publicHex.toLatin1() + '\n');
    if (keyGiven)
        QCOMPARE(publicHex, givenPublic);
    QCOMPARE(readFile(keyPath), keyBytes); // the key is read, never made anew

    QVERIFY(verifies(publicHex, signature, version, sha256));
    // The signature binds both fields: another version or digest with it fails.
    QVERIFY(!verifies(publicHex, signature, version + QStringLiteral(".1"), sha256));
    QString otherDigest = sha256;
    otherDigest[0] = otherDigest.at(0) == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    QVERIFY(!verifies(publicHex, signature, version, otherDigest));
    const Pkey stranger(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    QVERIFY(!verifies(rawPublicHex(stranger.get()), signature, version, sha256));
}

void TestUpdateSigning::noKeyNoSignature()
{
    ServiceProcess service(m_databasePath);
    service.setExtraArguments({QStringLiteral("--offer-version"), QStringLiteral("2.0.1")});
    QVERIFY2(service.start(), qPrintable(service.lastError()));
    const QJsonObject answer = versionAnswer(service);
    QCOMPARE(answer.value(QLatin1String("Version")).toString(), QStringLiteral("2.0.1"));
    QVERIFY(!answer.contains(QLatin1String("Signature")));
    QVERIFY(service.stop());

    const Run printed = runService({QStringLiteral("--print-update-key")});
    QVERIFY(printed.exitCode != 0);
    QVERIFY(printed.out.isEmpty());
    QVERIFY(printed.err.contains("--print-update-key needs --update-key"));
}

void TestUpdateSigning::brokenKeyFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("content"); // written to the key file
    QTest::addColumn<bool>("folder");        // the key path names a folder instead
    QTest::addColumn<QByteArray>("reason");
    const Pkey ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    const Pkey ed(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    QTest::newRow("empty") << QByteArray() << false << QByteArray("no PEM private key");
    QTest::newRow("text") << QByteArray("not a key\n") << false << QByteArray("no PEM private key");
    QTest::newRow("cut short") << privatePem(ed.get()).left(60) << false
                               << QByteArray("no PEM private key");
    QTest::newRow("public key only")
        << publicPem(ed.get()) << false << QByteArray("no PEM private key");
    QTest::newRow("EC key") << privatePem(ec.get()) << false << QByteArray("not an Ed25519 key");
    QTest::newRow("folder") << QByteArray() << true << QByteArray("cannot read the update key");
}

void TestUpdateSigning::brokenKeyFileIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, folder);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("update.key"));
    if (folder)
        QVERIFY(QDir().mkdir(keyPath));
    else
        QVERIFY(writeFile(keyPath, content));

    const Run printed =
        runService({QStringLiteral("--update-key"), keyPath, QStringLiteral("--print-update-key")});
    QVERIFY(printed.exitCode > 0);
    QVERIFY(printed.out.isEmpty());
    QVERIFY2(printed.err.contains(reason), printed.err.constData());
    QVERIFY(printed.err.contains(QFile::encodeName(keyPath)));

    ServiceProcess service(m_databasePath);
    service.setExtraArguments({QStringLiteral("--update-key"), keyPath});
    QVERIFY(!service.start());
    QVERIFY(service.waitForExit() > 0);
    QVERIFY2(service.errorOutput().contains(reason), service.errorOutput().constData());
    // Never replaced by a new key: the publisher's file is the publisher's.
    if (!folder)
        QCOMPARE(readFile(keyPath), content);
}

QTEST_GUILESS_MAIN(TestUpdateSigning)
#include "tst_updatesigning.moc"
