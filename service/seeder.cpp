/*
 * Builds the demo data and writes it with positional SQL through Seeder::exec. cities lists each
 * series with its spots and women. accounts turns that list, plus fixed demo and fan entries, into
 * user rows and fills the model list as it goes. seed inserts series, then users with derived
 * password keys, then models, then follows, friends and recent contacts, and stops at the first
 * failed statement. Every relation takes its time from one clock that advances a minute per write.
 */
#include "seeder.h"

#include "passwordhasher.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtConcurrent/QtConcurrentMap>

#include <vector>

namespace {

struct Account
{
    // Ids come from uid: offsets 1 to 6 for the demo accounts, 101 to 130 for fans and 201 to 218
    // for models.
    qint64 id;
    QString name;
    QString nick;
    QString realName;
    int gender;
    QString address;
    QString status;
};

struct Model
{
    qint64 id;
    int seriesId;
    // The woman's position within her city, 0 to 2.
    int ord;
    QString birthday;
    QString birthplace;
    QString constellation;
    QString height;
    QString job;
    QString medal;
};

struct City
{
    int id;
    QString name;
    QString code;
    QStringList spots;
    // accounts indexes spots by the woman's position, so each city needs at least as many spots as
    // women.
    QStringList women;
};

qint64 uid(int n)
{
    // For example, uid(201) is 6000000201, the first model account.
    return Seeder::kFirstUserId + n;
}

const QList<City>& cities()
{
    // Six cities with three spots and three women each give 18 models.
    static const QList<City> list = {
        {1,
         QStringLiteral("北京"),
         QStringLiteral("bj"),
         {QStringLiteral("后海"), QStringLiteral("三里屯"), QStringLiteral("颐和园")},
         {QStringLiteral("林小雅"), QStringLiteral("苏晴"), QStringLiteral("韩冰")}},
        {2,
         QStringLiteral("上海"),
         QStringLiteral("sh"),
         {QStringLiteral("外滩"), QStringLiteral("田子坊"), QStringLiteral("陆家嘴")},
         {QStringLiteral("沈佳怡"), QStringLiteral("顾念"), QStringLiteral("陆晓彤")}},
        {3,
         QStringLiteral("广州"),
         QStringLiteral("gz"),
         {QStringLiteral("沙面"), QStringLiteral("珠江新城"), QStringLiteral("北京路")},
         {QStringLiteral("黄诗琪"), QStringLiteral("梁嘉欣"), QStringLiteral("何颖")}},
        {4,
         QStringLiteral("深圳"),
         QStringLiteral("sz"),
         {QStringLiteral("大梅沙"), QStringLiteral("华侨城"), QStringLiteral("莲花山")},
         {QStringLiteral("陈思"), QStringLiteral("吴可馨"), QStringLiteral("郑雨桐")}},
        {5,
         QStringLiteral("杭州"),
         QStringLiteral("hz"),
         {QStringLiteral("西湖"), QStringLiteral("灵隐寺"), QStringLiteral("河坊街")},
         {QStringLiteral("许清荷"), QStringLiteral("周若溪"), QStringLiteral("楼雨萱")}},
        {6,
         QStringLiteral("成都"),
         QStringLiteral("cd"),
         {QStringLiteral("宽窄巷子"), QStringLiteral("锦里"), QStringLiteral("春熙路")},
         {QStringLiteral("杨蓉"), QStringLiteral("唐小婉"), QStringLiteral("蒲欣然")}},
    };
    return list;
}

class Writer
{
public:
    Writer(QSqlDatabase& db, QString* error)
        : m_db(db)
        , m_error(error)
    {
    }

    bool run(const QString& sql, const QVariantList& values)
    {
        // A failure leaves its message in m_error, prefixed with "seeding".
        return Seeder::exec(m_db, sql, values, m_error, "seeding");
    }

    bool follow(qint64 a, qint64 b, qint64 since)
    {
        // INSERT OR IGNORE turns a repeated follow into a no-op instead of a failure.
        return run(QStringLiteral("INSERT OR IGNORE INTO follows (follower, target, since)"
                                  " VALUES (?, ?, ?)"),
                   {a, b, since});
    }

    bool befriend(qint64 a, qint64 b, qint64 since)
    {
        const QString sql = QStringLiteral(
            "INSERT OR IGNORE INTO friends (user_id, friend_id, since) VALUES (?, ?, ?)");
        // Friendship is stored in both directions. The reverse row is written only if the first
        // insert succeeds.
        return run(sql, {a, b, since}) && run(sql, {b, a, since});
    }

    bool recent(qint64 owner, qint64 peer, qint64 when)
    {
        // INSERT OR REPLACE keeps one row per owner and peer, so a later write moves that pair's
        // time forward.
        return run(QStringLiteral("INSERT OR REPLACE INTO recents (owner, peer, last_time)"
                                  " VALUES (?, ?, ?)"),
                   {owner, peer, when});
    }

private:
    QSqlDatabase& m_db;
    QString* m_error;
};

QList<Account> accounts(QList<Model>* models)
{
    const QStringList cityNames = {QStringLiteral("北京"), QStringLiteral("上海"),
                                   QStringLiteral("广州"), QStringLiteral("深圳"),
                                   QStringLiteral("杭州"), QStringLiteral("成都")};
    QList<Account> list = {
        {uid(1), QStringLiteral("demo"), QStringLiteral("演示用户"), QStringLiteral("张明"), 1,
         QStringLiteral("北京 海淀区"), QStringLiteral("新的一分钟，新的照片。")},
        {uid(2), QStringLiteral("demo2"), QStringLiteral("小周"), QStringLiteral("周婷"), 2,
         QStringLiteral("上海 徐汇区"), QStringLiteral("周末去外滩拍照吗？")},
        {uid(3), QStringLiteral("demo3"), QStringLiteral("阿杰"), QStringLiteral("李杰"), 1,
         QStringLiteral("广州 天河区"), QStringLiteral("早茶走起")},
        {uid(4), QStringLiteral("demo4"), QStringLiteral("晓梅"), QStringLiteral("王晓梅"), 2,
         QStringLiteral("深圳 南山区"), QStringLiteral("今天的海很蓝")},
        {uid(5), QStringLiteral("demo5"), QStringLiteral("老李"), QStringLiteral("李国强"), 1,
         QStringLiteral("杭州 西湖区"), QStringLiteral("断桥残雪，等一场雪")},
        {uid(6), QStringLiteral("demo6"), QStringLiteral("小助手"), QStringLiteral("陈小助"), 2,
         QStringLiteral("成都 锦江区"), QStringLiteral("给我发消息，我都会回复哦。")},
    };
    // Thirty fans, uid(101) to uid(130). Odd i gets gender 1 and even i gets 2, and the city
    // cycles through the six names by i % 6.
    for (int i = 1; i <= 30; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        list.append({uid(100 + i), QStringLiteral("fan") + n, QStringLiteral("粉丝") + n,
                     QStringLiteral(""), i % 2 ? 1 : 2, cityNames.at(i % cityNames.size()),
                     QStringLiteral("我是第 %1 号粉丝").arg(i)});
    }
    static const char* const constellations[] = {"白羊座", "金牛座", "双子座", "巨蟹座",
                                                 "狮子座", "处女座", "天秤座", "天蝎座",
                                                 "射手座", "摩羯座", "水瓶座", "双鱼座"};
    static const char* const jobs[] = {"摄影师", "设计师", "学生", "舞蹈老师", "主持人", "咖啡师"};
    int n = 0;
    for (const City& city : cities()) {
        // n counts across all cities, 0 to 17, giving each model the user id uid(201 + n) and the
        // varied profile fields below.
        for (int k = 0; k < city.women.size(); ++k, ++n) {
            const qint64 id = uid(200 + n + 1);
            list.append({id,
                         QStringLiteral("%1%2").arg(city.code).arg(k + 1, 2, 10, QLatin1Char('0')),
                         city.women.at(k), city.women.at(k), 2,
                         city.name + QLatin1Char(' ') + city.spots.at(k),
                         QStringLiteral("在%1等你").arg(city.spots.at(k))});
            // The birthday year is 1995 + n % 8, the month 1 + n % 12 and the day 3 + n, so n = 13
            // gives 2000-02-16. Every model with n % 4 == 0 gets the medal; the rest get an empty
            // one.
            models->append({id, city.id, k,
                            QStringLiteral("%1-%2-%3")
                                .arg(1995 + n % 8)
                                .arg(1 + n % 12, 2, 10, QLatin1Char('0'))
                                .arg(3 + n, 2, 10, QLatin1Char('0')),
                            city.name, QString::fromUtf8(constellations[n % 12]),
                            QStringLiteral("%1cm").arg(160 + n % 12),
                            QString::fromUtf8(jobs[n % 6]),
                            n % 4 == 0 ? QStringLiteral("人气之星") : QString()});
        }
    }
    return list;
}

} // namespace

bool Seeder::exec(QSqlDatabase& db, const QString& sql, const QVariantList& values, QString* error,
                  const char* what)
{
    QSqlQuery q(db);
    // The values bind to the ? placeholders in the order given.
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (q.exec())
        return true;
    *error = QStringLiteral("%1: %2").arg(QLatin1String(what), q.lastError().text());
    return false;
}

bool Seeder::seed(QSqlDatabase& db, QString* error)
{
    Writer w(db, error);

    for (const City& city : cities()) {
        // Spots are stored as a single newline-joined text column.
        if (!w.run(QStringLiteral("INSERT INTO series (id, city, spots) VALUES (?, ?, ?)"),
                   {city.id, city.name, city.spots.join(QLatin1Char('\n'))}))
            return false;
    }

    QList<Model> models;
    const QList<Account> all = accounts(&models);

    // Key derivation dominates seeding; spread it over the cores.
    const QByteArray digest =
        QCryptographicHash::hash(kDemoPassword, QCryptographicHash::Md5).toHex();
    // blockingMapped keeps input order, so hashes[i] belongs to all[i]. Each call draws its own
    // salt, even though every account has the same password.
    const std::vector<PasswordHasher::Stored> hashes =
        QtConcurrent::blockingMapped<std::vector<PasswordHasher::Stored>>(
            all, [&digest](const Account&) { return PasswordHasher::hash(digest); });

    for (int i = 0; i < all.size(); ++i) {
        const Account& a = all.at(i);
        const PasswordHasher::Stored& h = hashes.at(size_t(i));
        if (!w.run(QStringLiteral("INSERT INTO users (id, name, nick, real_name, gender, address,"
                                  " status, pw_salt, pw_key, pw_iterations)"
                                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {a.id, a.name, a.nick, a.realName, a.gender, a.address, a.status, h.salt, h.key,
                    h.iterations}))
            return false;
    }
    for (const Model& m : std::as_const(models)) {
        if (!w.run(QStringLiteral("INSERT INTO models (user_id, series_id, ord, birthday,"
                                  " birthplace, constellation, height, job, medal)"
                                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {m.id, m.seriesId, m.ord, m.birthday, m.birthplace, m.constellation, m.height,
                    m.job, m.medal}))
            return false;
    }

    // Relations get distinct times a minute apart, newest first in every list.
    qint64 clock = QDateTime::currentMSecsSinceEpoch() - 7LL * 24 * 3600 * 1000;
    // The clock starts a week back, and each call adds a minute before returning. The first
    // relation is stamped a week minus one minute ago.
    auto next = [&clock] { return clock += 60 * 1000; };
    const qint64 demo = uid(1), demo2 = uid(2), demo3 = uid(3), demo4 = uid(4), demo5 = uid(5),
                 demo6 = uid(6);
    bool ok = true;

    // Follows: "demo" and "demo2" follow each other; thirty fans follow "demo".
    ok = ok && w.follow(demo, demo2, next()) && w.follow(demo2, demo, next());
    ok = ok && w.follow(demo3, demo, next()) && w.follow(demo, demo4, next());
    ok = ok && w.follow(demo, demo5, next()) && w.follow(demo5, demo, next());
    for (qint64 other : {demo, demo2, demo3, demo4, demo5}) {
        ok = ok && w.follow(other, demo6, next()) && w.follow(demo6, other, next());
    }
    ok = ok && w.follow(demo, uid(201), next()) && w.follow(demo, uid(204), next());
    ok = ok && w.follow(demo2, uid(207), next());
    for (int i = 1; i <= 30; ++i) {
        ok = ok && w.follow(uid(100 + i), demo, next());
        // The 18 models are uid(201) to uid(218), and i % 18 spreads the fans over them: i = 17
        // follows uid(218) and i = 18 follows uid(201).
        ok = ok && w.follow(uid(100 + i), uid(201 + (i % 18)), next());
    }

    // Friends: "demo" and "demo2"; "demo3" and "demo4"; "demo6" with everybody.
    ok = ok && w.befriend(demo, demo2, next()) && w.befriend(demo3, demo4, next());
    // Covers every account, including the other demo accounts, the fans and the models; only demo6
    // itself is skipped.
    for (const Account& a : all) {
        if (a.id != demo6)
            ok = ok && w.befriend(demo6, a.id, next());
    }

    // Recent contacts: "demo" has talked to 25 people, the others to a few.
    QList<qint64> demoPeers = {demo5, demo4, demo3, demo2};
    // Prepending from 20 down to 1 leaves fans 1 to 20 in ascending order at the front. With the
    // four demo accounts after them and demo6 appended last, demo has 25 peers, and demo6 gets the
    // newest time.
    for (int i = 20; i >= 1; --i)
        demoPeers.prepend(uid(100 + i));
    demoPeers.append(demo6);
    for (qint64 peer : std::as_const(demoPeers))
        ok = ok && w.recent(demo, peer, next());
    for (qint64 owner : {demo2, demo3, demo4, demo5}) {
        ok = ok && w.recent(owner, demo, next()) && w.recent(owner, demo6, next());
    }
    for (qint64 peer : {demo5, demo4, demo3, demo2, demo})
        ok = ok && w.recent(demo6, peer, next());
    // When ok is false, error holds the message of the write that failed.
    return ok;
}
