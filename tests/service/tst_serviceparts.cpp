#include "installer.h"
#include "passwordhasher.h"
#include "photoschedule.h"
#include "seeder.h"
#include "serviceoptions.h"
#include "store.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The service's pure parts and its store, without a running service.
class TestServiceParts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pbkdf2KnownAnswers_data();
    void pbkdf2KnownAnswers();
    void passwordHashIsSaltedAndChecks();

    void parseMinute_data();
    void parseMinute();
    void window_data();
    void window();

    void options_data();
    void options();
    void offerVersion_data();
    void offerVersion();
    void demoContactsOption_data();
    void demoContactsOption();

    void storeSeedsOnceAndKeepsNoSecrets();
    void tokensAreTiedToUserAndKind();
    void unfollowEndsFriendship_data();
    void unfollowEndsFriendship();
};

void TestServiceParts::pbkdf2KnownAnswers_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QByteArray>("expected");
    // Test vectors of RFC 7914, section 11.
    QTest::newRow("one round") << QByteArray("passwd") << QByteArray("salt") << 1
                               << QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b"
                                             "9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845"
                                             "b1e30bd509112041d3a19783");
    QTest::newRow("80000 rounds") << QByteArray("Password") << QByteArray("NaCl") << 80000
                                  << QByteArray("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414ae"
                                                "ff08876b34ab56a1d425a1225833549adb841b51c9b3176a27"
                                                "2bdebba1d078478f62b397f33c8d");
}

void TestServiceParts::pbkdf2KnownAnswers()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, expected);
    QCOMPARE(PasswordHasher::pbkdf2Sha256(password, salt, iterations, 64).toHex(), expected);
}

void TestServiceParts::passwordHashIsSaltedAndChecks()
{
    const QByteArray digest = QCryptographicHash::hash("demo123", QCryptographicHash::Md5).toHex();
    const PasswordHasher::Stored a = PasswordHasher::hash(digest);
    const PasswordHasher::Stored b = PasswordHasher::hash(digest);
    QVERIFY(a.salt != b.salt);
    QVERIFY(a.key != b.key);
    QVERIFY(PasswordHasher::verify(digest, a));
    QVERIFY(PasswordHasher::verify(digest, b));
    QVERIFY(!PasswordHasher::verify(digest.toUpper(), a));
    QVERIFY(!PasswordHasher::verify(QByteArray(), a));
    QVERIFY(!PasswordHasher::verify(digest, PasswordHasher::Stored()));
}

void TestServiceParts::parseMinute_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minute"); // -1: refused
    QTest::newRow("midnight") << "00:00" << 0;
    QTest::newRow("last minute") << "23:59" << 1439;
    QTest::newRow("one-digit hour") << "7:05" << 425;
    QTest::newRow("hour 24") << "24:00" << -1;
    QTest::newRow("minute 60") << "12:60" << -1;
    QTest::newRow("no colon") << "1200" << -1;
    QTest::newRow("one-digit minute") << "12:5" << -1;
    QTest::newRow("seconds") << "12:00:00" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestServiceParts::parseMinute()
{
    QFETCH(QString, text);
    QFETCH(int, minute);
    const std::optional<int> parsed = PhotoSchedule::parseMinute(text);
    QCOMPARE(parsed.value_or(-1), minute);
    if (parsed)
        QCOMPARE(PhotoSchedule::parseMinute(PhotoSchedule::formatMinute(*parsed)), parsed);
}

void TestServiceParts::window_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("eleven minutes") << "09:59"
                                    << "10:09" << 11 << "09:59"
                                    << "10:09";
    QTest::newRow("across midnight") << "23:58"
                                     << "00:02" << 5 << "23:58"
                                     << "00:02";
    QTest::newRow("one minute") << "12:00"
                                << "12:00" << 1 << "12:00"
                                << "12:00";
    QTest::newRow("whole day") << "00:00"
                               << "23:59" << 1440 << "00:00"
                               << "23:59";
    QTest::newRow("end just before start") << "12:00"
                                           << "11:59" << 1440 << "12:00"
                                           << "11:59";
}

void TestServiceParts::window()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    const QList<int> minutes =
        PhotoSchedule::window(*PhotoSchedule::parseMinute(start), *PhotoSchedule::parseMinute(end));
    QCOMPARE(minutes.size(), count);
    QCOMPARE(PhotoSchedule::formatMinute(minutes.first()), first);
    QCOMPARE(PhotoSchedule::formatMinute(minutes.last()), last);
    for (int i = 1; i < minutes.size(); ++i)
        QCOMPARE(minutes.at(i), (minutes.at(i - 1) + 1) % PhotoSchedule::kMinutesPerDay);
}

void TestServiceParts::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("httpPort");
    QTest::addColumn<int>("msgPort");
    QTest::addColumn<QString>("bind");
    QTest::newRow("defaults") << QStringList{} << true << 18090 << 18091 << "127.0.0.1";
    QTest::newRow("free ports") << QStringList{"--http-port", "0", "--msg-port", "0"} << true << 0
                                << 0 << "127.0.0.1";
    QTest::newRow("inline values")
        << QStringList{"--http-port=8080", "--bind=0.0.0.0"} << true << 8080 << 18091 << "0.0.0.0";
    QTest::newRow("ipv6 loopback")
        << QStringList{"--bind", "::1"} << true << 18090 << 18091 << "::1";
    QTest::newRow("port too big") << QStringList{"--http-port", "70000"} << false << 0 << 0 << "";
    QTest::newRow("port not a number") << QStringList{"--msg-port", "x"} << false << 0 << 0 << "";
    QTest::newRow("bad address") << QStringList{"--bind", "nowhere"} << false << 0 << 0 << "";
    QTest::newRow("unknown option") << QStringList{"--frob"} << false << 0 << 0 << "";
    QTest::newRow("value missing") << QStringList{"--db"} << false << 0 << 0 << "";
    QTest::newRow("update key") << QStringList{"--update-key", "k.pem", "--print-update-key"}
                                << true << 18090 << 18091 << "127.0.0.1";
    QTest::newRow("update key without file")
        << QStringList{"--update-key="} << false << 0 << 0 << "";
    QTest::newRow("print key without key")
        << QStringList{"--print-update-key"} << false << 0 << 0 << "";
}

void TestServiceParts::options()
{
    QFETCH(QStringList, args);
    QFETCH(bool, valid);
    QFETCH(int, httpPort);
    QFETCH(int, msgPort);
    QFETCH(QString, bind);
    QString error;
    const std::optional<ServiceOptions> o = ServiceOptions::parse(args, &error);
    QCOMPARE(o.has_value(), valid);
    QCOMPARE(error.isEmpty(), valid);
    if (!o)
        return;
    QCOMPARE(int(o->httpPort), httpPort);
    QCOMPARE(int(o->msgPort), msgPort);
    QCOMPARE(o->bindAddress.toString(), bind);
}

void TestServiceParts::offerVersion_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("offered"); // empty: refused
    QTest::newRow("default: the client's own") << QStringList{} << "2.0.0";
    QTest::newRow("newer") << QStringList{"--offer-version", "2.0.1"} << "2.0.1";
    QTest::newRow("inline, one part") << QStringList{"--offer-version=3"} << "3";
    QTest::newRow("four parts") << QStringList{"--offer-version", "2.0.10.7"} << "2.0.10.7";
    QTest::newRow("word") << QStringList{"--offer-version", "latest"} << "";
    QTest::newRow("shell text") << QStringList{"--offer-version", "2.0.1';rm -rf ~'"} << "";
    QTest::newRow("empty") << QStringList{"--offer-version="} << "";
}

void TestServiceParts::offerVersion()
{
    QFETCH(QStringList, args);
    QFETCH(QString, offered);
    QString error;
    const std::optional<ServiceOptions> o = ServiceOptions::parse(args, &error);
    QCOMPARE(o.has_value(), !offered.isEmpty());
    if (!o)
        return;
    QCOMPARE(o->offerVersion, offered);
    const Installer installer(o->offerVersion);
    QCOMPARE(installer.version(), offered);
    QVERIFY(
        installer.summary().startsWith(QStringLiteral("卡沃珀岚 ") + offered + QLatin1Char('\n')));
    QVERIFY(installer.bytes().contains("# veredod " + offered.toUtf8() + " update"));
}

void TestServiceParts::demoContactsOption_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("count"); // -1: refused
    QTest::newRow("none by default") << QStringList{} << 0;
    QTest::newRow("2000") << QStringList{"--demo-contacts", "2000"} << 2000;
    QTest::newRow("inline") << QStringList{"--demo-contacts=8"} << 8;
    QTest::newRow("negative") << QStringList{"--demo-contacts", "-1"} << -1;
    QTest::newRow("not a number") << QStringList{"--demo-contacts", "many"} << -1;
    QTest::newRow("too many") << QStringList{"--demo-contacts", "100001"} << -1;
}

void TestServiceParts::demoContactsOption()
{
    QFETCH(QStringList, args);
    QFETCH(int, count);
    QString error;
    const std::optional<ServiceOptions> o = ServiceOptions::parse(args, &error);
    QCOMPARE(o.has_value(), count >= 0);
    if (o)
        QCOMPARE(o->demoContacts, count);
}

void TestServiceParts::storeSeedsOnceAndKeepsNoSecrets()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.db"));
    const QByteArray digest = QCryptographicHash::hash("demo123", QCryptographicHash::Md5).toHex();
    QString token;
    {
        Store store(path);
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        QVERIFY(store.seededThisRun());
        for (const char* name : {"demo", "demo2", "demo3", "demo4", "demo5", "demo6"})
            QVERIFY2(store.checkLogin(QString::fromLatin1(name), digest), name);
        QVERIFY(!store.checkLogin(QStringLiteral("demo"), QByteArray(32, '0')));
        QVERIFY(store.series().size() >= 6);
        token = store.issueToken(Seeder::kFirstUserId + 1, Store::TokenKind::Auth);
        QVERIFY(store.follow(Seeder::kFirstUserId + 3, Seeder::kFirstUserId + 4) ==
                Store::FollowResult::Done);
    }
    {
        Store store(path);
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        QVERIFY(!store.seededThisRun());
        QCOMPARE(store.userForToken(token, Store::TokenKind::Auth), Seeder::kFirstUserId + 1);
        QCOMPARE(store.relation(Seeder::kFirstUserId + 3, Seeder::kFirstUserId + 4), 1);
    }
    // Neither the session token nor the client's password digest is in the file.
    QByteArray bytes;
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        QFile f(path + suffix);
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll();
    }
    QVERIFY(bytes.contains("demo6"));
    QVERIFY(!bytes.contains(token.toLatin1()));
    QVERIFY(!bytes.contains(QByteArray::fromHex(token.toLatin1())));
    QVERIFY(!bytes.contains(digest));
    QVERIFY(!bytes.contains(QByteArray::fromHex(digest)));
}

void TestServiceParts::tokensAreTiedToUserAndKind()
{
    QTemporaryDir dir;
    Store store(dir.filePath(QStringLiteral("t.db")));
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    const qint64 demo2 = Seeder::kFirstUserId + 2;
    const QString auth = store.issueToken(demo2, Store::TokenKind::Auth);
    const QString connect = store.issueToken(demo2, Store::TokenKind::Connect);
    QCOMPARE(auth.size(), 64);
    QVERIFY(auth != connect);
    QCOMPARE(store.userForToken(auth, Store::TokenKind::Auth), demo2);
    QCOMPARE(store.userForToken(connect, Store::TokenKind::Connect), demo2);
    QVERIFY(!store.userForToken(connect, Store::TokenKind::Auth));
    QVERIFY(!store.userForToken(auth.toUpper(), Store::TokenKind::Auth));
    QVERIFY(!store.userForToken(QString(), Store::TokenKind::Auth));
    // Only the newest sessions of an account stay valid.
    QString oldest = store.issueToken(demo2, Store::TokenKind::Auth);
    for (int i = 0; i < Store::kTokensKeptPerUser; ++i)
        store.issueToken(demo2, Store::TokenKind::Auth);
    QVERIFY(!store.userForToken(oldest, Store::TokenKind::Auth));
    QCOMPARE(store.userForToken(connect, Store::TokenKind::Connect), demo2);
}

void TestServiceParts::unfollowEndsFriendship_data()
{
    QTest::addColumn<bool>("secondUnfollows");
    QTest::newRow("the first follower leaves") << false;
    QTest::newRow("the one who followed back leaves") << true;
}

void TestServiceParts::unfollowEndsFriendship()
{
    QFETCH(bool, secondUnfollows);
    QTemporaryDir dir;
    Store store(dir.filePath(QStringLiteral("f.db")));
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    // Two fans: neither follows the other yet.
    const qint64 a = Seeder::kFirstUserId + 101;
    const qint64 b = Seeder::kFirstUserId + 102;
    const auto friendIds = [&store](qint64 user) {
        QList<qint64> ids;
        for (const UserRecord& u : store.friends(user, 0, 100))
            ids.append(u.id);
        return ids;
    };
    bool nowFriends = true;
    QVERIFY(store.follow(a, b, &nowFriends) == Store::FollowResult::Done);
    QVERIFY(!nowFriends);
    QVERIFY(store.follow(b, a, &nowFriends) == Store::FollowResult::Done);
    QVERIFY(nowFriends);
    QVERIFY(friendIds(a).contains(b));
    QVERIFY(friendIds(b).contains(a));
    const int friendsOfA = store.counts(a).friends;

    const qint64 leaver = secondUnfollows ? b : a;
    const qint64 left = secondUnfollows ? a : b;
    bool ended = false;
    QVERIFY(store.unfollow(leaver, left, &ended) == Store::FollowResult::Done);
    QVERIFY(ended);
    QVERIFY(!friendIds(a).contains(b));
    QVERIFY(!friendIds(b).contains(a));
    QCOMPARE(store.counts(a).friends, friendsOfA - 1);
    // The other one's follow stays.
    QCOMPARE(store.relation(left, leaver), 1);
    // Nothing more to end the second time; following back makes them friends again.
    QVERIFY(store.unfollow(leaver, left, &ended) == Store::FollowResult::NotFollowing);
    QVERIFY(!ended);
    QVERIFY(store.follow(leaver, left, &nowFriends) == Store::FollowResult::Done);
    QVERIFY(nowFriends);
    QVERIFY(friendIds(left).contains(leaver));
}

QTEST_GUILESS_MAIN(TestServiceParts)
#include "tst_serviceparts.moc"
