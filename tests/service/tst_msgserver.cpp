// The message side of kalvo-service at the byte level: the server and its database in this
// process, raw sockets as clients, frames written and read by the test's own code.

#include "msgconnection.h"
#include "msgserver.h"
#include "seeder.h"
#include "store.h"
#include "talklimits.h"

#include <QDataStream>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <list>
#include <memory>

namespace {

constexpr int kWaitMs = 20000; // a bound for waits, never a timing check

// The ids are offsets from Seeder::kFirstUserId, so they follow the seeder's first id. The cases
// depend on the seeded links between these accounts, such as demo2 being a friend of demo and
// demo6 being the reply account.
const qint64 kDemo = Seeder::kFirstUserId + 1;
const qint64 kDemo2 = Seeder::kFirstUserId + 2;
const qint64 kDemo3 = Seeder::kFirstUserId + 3;
const qint64 kDemo4 = Seeder::kFirstUserId + 4;
const qint64 kDemo6 = Seeder::kFirstUserId + 6;
const qint64 kBj02 = Seeder::kFirstUserId + 202; // linked to none of the demo accounts
// Fans: each follows demo and one other account, none another fan.
const qint64 kFan01 = Seeder::kFirstUserId + 101;
const qint64 kFan02 = Seeder::kFirstUserId + 102;
const qint64 kFan03 = Seeder::kFirstUserId + 103;
const qint64 kFan04 = Seeder::kFirstUserId + 104;
const qint64 kFan05 = Seeder::kFirstUserId + 105;
const qint64 kFan06 = Seeder::kFirstUserId + 106;

// A body of `bytes` UTF-8 bytes, most of them in three-byte characters.
QString bodyOfBytes(int bytes)
{
    // QString lengths count characters, not bytes. For example, bytes = 7 gives two copies of the
    // three-byte character (6 bytes) plus one 'a', which is 7 UTF-8 bytes in only 3 QChars. This
    // lets cases put the byte limit at a character count well below it.
    return QString(bytes / 3, QChar(0x4e2d)) + QString(bytes % 3, QLatin1Char('a'));
}

// One frame as read back: the command name and the content as raw bytes, with the length and type
// fields already consumed.
struct Frame
{
    QByteArray command;
    QByteArray content;
};

// Length (not counting itself), type 1, command length, command, content; big-endian.
QByteArray frameBytes(const QByteArray& command, const QByteArray& content)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // The length covers the 4-byte type, the 2-byte command length, the command and the content,
    // hence the 6. For example, "time" with "ok" gives a length of 12 and a 16-byte frame.
    // QDataStream writes big-endian by default.
    s << quint32(6 + command.size() + content.size()) << qint32(1) << quint16(command.size());
    // writeRawData is used instead of operator<<, which would put a length prefix in front of the
    // bytes.
    s.writeRawData(command.constData(), int(command.size()));
    s.writeRawData(content.constData(), int(content.size()));
    return out;
}

// Header fields with any values and no body. Cases use it to send lengths and command lengths that
// disagree with the bytes that follow.
QByteArray rawHeader(quint32 length, qint32 type, quint16 commandLength)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << length << type << commandLength;
    return out;
}

QByteArray talkContent(qint64 to, const QString& body)
{
    // Builds compact JSON with "To" as a number and "Body" as a string, the shape the cases send
    // as a chat message.
    return QJsonDocument(QJsonObject{{QStringLiteral("To"), to}, {QStringLiteral("Body"), body}})
        .toJson(QJsonDocument::Compact);
}

// One 13-byte record of an "onlineStatusChanged" push: a status byte at offset 0, an 8-byte user
// id at offset 1 and a 4-byte field at offset 9.
struct Status
{
    int status;
    qint64 userId;
    int from;
};

QList<Status> statusesOf(const QByteArray& content)
{
    QList<Status> list;
    // A size that is not a whole number of records yields a single record of -1s. Every comparison
    // against real values then fails, instead of reading past the end.
    if (content.size() % 13 != 0)
        return {{-1, -1, -1}};
    const auto* p = reinterpret_cast<const uchar*>(content.constData());
    for (qsizetype i = 0; i < content.size(); i += 13)
        list.append({p[i], qFromBigEndian<qint64>(p + i + 1), qFromBigEndian<qint32>(p + i + 9)});
    return list;
}

// Content is 12-byte records: an 8-byte id and a 4-byte value, keyed by the id. A repeated id
// keeps its last value.
QMap<qint64, int> onlineOf(const QByteArray& content)
{
    QMap<qint64, int> map;
    if (content.size() % 12 != 0)
        return {{-1, -1}};
    const auto* p = reinterpret_cast<const uchar*>(content.constData());
    for (qsizetype i = 0; i < content.size(); i += 12)
        map.insert(qFromBigEndian<qint64>(p + i), qFromBigEndian<qint32>(p + i + 8));
    return map;
}

// Content is 8-byte records of two 32-bit values, mapping the first to the second. A 16-byte
// content therefore decodes to two entries.
QMap<int, int> noticesOf(const QByteArray& content)
{
    QMap<int, int> map;
    if (content.size() % 8 != 0)
        return {{-1, -1}};
    const auto* p = reinterpret_cast<const uchar*>(content.constData());
    for (qsizetype i = 0; i < content.size(); i += 8)
        map.insert(qFromBigEndian<qint32>(p + i), qFromBigEndian<qint32>(p + i + 4));
    return map;
}

// A client made of a bare socket. The server runs on this thread, so every wait spins the
// event loop instead of blocking.
class RawPeer
{
public:
    // Connects to the loopback address and spins the event loop until connected. Returns false
    // when kWaitMs passes first.
    bool open(quint16 port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return QTest::qWaitFor(
            [this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kWaitMs);
    }

    void write(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        // flush hands the bytes to the OS at once. The server, being on this thread, still reads
        // them only when the event loop runs.
        m_socket.flush();
    }
    void send(const QByteArray& command, const QByteArray& content = {})
    {
        write(frameBytes(command, content));
    }

    // The next whole frame; false when the connection ends first.
    bool next(Frame* frame)
    {
        // Ends early when the connection does; whole() below tells which.
        [[maybe_unused]] const bool settled = QTest::qWaitFor(
            [this] {
                // qWaitFor processes events between checks, so reading inside the predicate lets
                // the buffer grow as data arrives.
                m_buffer += m_socket.readAll();
                return whole() || m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            kWaitMs);
        // Picks up bytes that came with or after the last check, such as those sent just before
        // the server closed.
        m_buffer += m_socket.readAll();
        // Returns false both when nothing arrived and when only part of a frame did. The partial
        // bytes stay in the buffer.
        return take(frame);
    }

    // The next whole frame without the event loop: nothing else of this process runs
    // meanwhile. False when none comes.
    bool nextBlocking(Frame* frame)
    {
        // waitForReadyRead blocks the thread without running the event loop, so the server cannot
        // write anything during the wait. Whatever frame is found here must have been written
        // before this call.
        m_buffer += m_socket.readAll();
        while (!whole() && m_socket.waitForReadyRead(kWaitMs))
            m_buffer += m_socket.readAll();
        return take(frame);
    }

    // Frames up to the first with this command, which is last in the list.
    QList<Frame> until(const QByteArray& command)
    {
        // Returns every frame read, even when the named command never came; callers check the last
        // entry.
        QList<Frame> frames;
        Frame f;
        while (next(&f)) {
            frames.append(f);
            if (f.command == command)
                return frames;
        }
        return frames;
    }

    // Asks the time and returns what came before the answer: as the server handles a
    // connection's frames in order, nothing else is on its way after that.
    QList<Frame> sync()
    {
        // "time" serves as a barrier: its answer follows everything the server queued earlier on
        // this connection.
        send("time", "ok");
        QList<Frame> frames = until("time");
        if (frames.isEmpty() || frames.constLast().command != "time")
            return {{"no time answer", {}}};
        // Drops the "time" answer itself, leaving only what came before it.
        frames.removeLast();
        return frames;
    }

    bool waitClosed()
    {
        return QTest::qWaitFor(
            [this] {
                // Keeps collecting until the close, so leftover() shows any byte the server sent
                // before closing.
                m_buffer += m_socket.readAll();
                return m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            kWaitMs);
    }
    QByteArray leftover() const { return m_buffer; }
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    bool whole() const
    {
        // Ten bytes are the fixed fields: length, type and command length. For example, a length
        // field of 12 needs 16 buffered bytes.
        if (m_buffer.size() < 10)
            return false;
        return m_buffer.size() >= 4 + qFromBigEndian<quint32>(m_buffer.constData());
    }
    // The first frame of the buffer, when it is whole.
    bool take(Frame* frame)
    {
        if (!whole())
            return false;
        // The 4-byte type at offset 4 is skipped. The command starts at offset 10 and the content
        // follows it.
        const auto* p = reinterpret_cast<const uchar*>(m_buffer.constData());
        const quint32 length = qFromBigEndian<quint32>(p);
        const quint16 nameLength = qFromBigEndian<quint16>(p + 8);
        frame->command = m_buffer.mid(10, nameLength);
        frame->content = m_buffer.mid(10 + nameLength, length - 6 - nameLength);
        // Removing the whole frame leaves the next one at the front of the buffer.
        m_buffer.remove(0, 4 + length);
        return true;
    }

    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// Command names as a string list, so a failed QCOMPARE prints readable names.
QStringList commandsOf(const QList<Frame>& frames)
{
    QStringList names;
    for (const Frame& f : frames)
        names.append(QString::fromLatin1(f.command));
    return names;
}

} // namespace

// All cases share one store and one server, created once in initTestCase. Database state such as
// tokens, kept talks and follows carries over from case to case, while cleanup ends every
// connection between them.
class TestMsgServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void signInAndTime();
    void signInRefused_data();
    void signInRefused();
    void commandsBeforeSignIn_data();
    void commandsBeforeSignIn();
    void badFrameClosesOnlyThatConnection_data();
    void badFrameClosesOnlyThatConnection();
    void framesSplitAndJoined();
    void randomContentNeverHurts();
    void unknownCommandIsIgnored();
    void talkReachesReceiverUnchanged_data();
    void talkReachesReceiverUnchanged();
    void talkRefused_data();
    void talkRefused();
    void talkKeptUntilSignIn();
    void backlogGoesOutInSlices();
    void backlogBeyondTheOutputCapArrivesWhole();
    void keptTalksHaveABound();
    void presenceReachesContactsOnly();
    void replyAccountIsAlwaysOnline();
    void secondSignInForcesFirstOffline();
    void followNotices();
    void replyAccountAnswers();
    void storeUpgradesVersionOneDatabase();

private:
    // Signs in with a fresh connect token, asks for the on-line list and collects what was
    // kept for the account; false when any step fails.
    bool signIn(RawPeer& peer, qint64 userId, QMap<qint64, int>* online = nullptr,
                QList<Frame>* kept = nullptr);
    // Issues a fresh token of the Connect kind, the kind "auth" expects. Session tokens come from
    // the Auth kind instead.
    QString connectToken(qint64 userId);
    // Stores `count` messages for `receiver`, as if it had been off-line; their bodies.
    QStringList keep(qint64 sender, qint64 receiver, int count, const QString& body);
    // Signs in without reading what was kept; false when refused.
    bool signInQuietly(RawPeer& peer, qint64 userId);
    // The bodies of the next `count` chat messages; fewer when the connection ends first.
    QStringList talksOf(RawPeer& peer, int count);

    // Members are destroyed in reverse order: the peers first, then the server, then the store the
    // server was built on, and the directory holding the database last.
    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<MsgServer> m_server;
    // std::list keeps elements in place as more are added, so the RawPeer references returned by
    // peer() stay valid throughout a case.
    std::list<RawPeer> m_peers;
    // Each call adds a new peer owned by the test. Clearing m_peers in cleanup closes them all.
    RawPeer& peer() { return m_peers.emplace_back(); }
};

void TestMsgServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_store = std::make_unique<Store>(m_dir.filePath(QStringLiteral("k.db")));
    QString error;
    QVERIFY2(m_store->open(&error), qPrintable(error));
    m_server = std::make_unique<MsgServer>(*m_store);
    // Port 0 lets the OS choose the port; cases read it back through port().
    QVERIFY2(m_server->listen(QHostAddress(QHostAddress::LocalHost), 0, &error), qPrintable(error));
}

void TestMsgServer::cleanup()
{
    // Everybody off-line again before the next case.
    m_peers.clear();
    // Destroying the sockets closes them. Waiting for the server to drop every connection keeps
    // one case's presence pushes from reaching the next.
    QVERIFY(QTest::qWaitFor([this] { return m_server->connectionCount() == 0; }, kWaitMs));
}

QString TestMsgServer::connectToken(qint64 userId)
{
    return m_store->issueToken(userId, Store::TokenKind::Connect);
}

bool TestMsgServer::signIn(RawPeer& p, qint64 userId, QMap<qint64, int>* online, QList<Frame>* kept)
{
    // An already-open peer is reused, which the "again" case of signInRefused relies on.
    if (!p.isOpen() && !p.open(m_server->port()))
        return false;
    p.send("auth", connectToken(userId).toLatin1());
    Frame f;
    // The first answer must be an "auth" frame with content "ok"; anything else means refusal.
    if (!p.next(&f) || f.command != "auth" || f.content != "ok")
        return false;
    p.send("listOnline");
    const QList<Frame> before = p.until("listOnline");
    // Only the "listOnline" answer may come before it. A push arriving earlier makes sign-in fail.
    if (before.size() != 1)
        return false;
    if (online)
        *online = onlineOf(before.constFirst().content);
    // What the server pushes after the list answer, such as kept talks and notices, is gathered up
    // to the "time" barrier.
    const QList<Frame> backlog = p.sync();
    if (kept)
        *kept = backlog;
    // Without `kept`, any backlog counts as failure, so unexpected pushes cannot go unnoticed.
    // With it, the caller checks them.
    return backlog.isEmpty() || kept;
}

QStringList TestMsgServer::keep(qint64 sender, qint64 receiver, int count, const QString& body)
{
    QStringList bodies;
    // Times of now + i give the messages distinct, increasing send times in the order they were
    // added.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        // The index prefix makes every body unique, so reordering or duplicates show up in
        // comparisons.
        bodies.append(QStringLiteral("%1 ").arg(i) + body);
        // An id of 0 counts as a failed insert. The empty list returned then fails the callers'
        // size checks.
        if (m_store->addTalk(sender, receiver, bodies.constLast(), now + i, false).id == 0)
            return {};
    }
    return bodies;
}

bool TestMsgServer::signInQuietly(RawPeer& p, qint64 userId)
{
    // Always opens a new connection, unlike signIn.
    if (!p.open(m_server->port()))
        return false;
    p.send("auth", connectToken(userId).toLatin1());
    Frame f;
    if (!p.next(&f) || f.content != "ok")
        return false;
    // Reads only up to the "listOnline" answer. Anything pushed after it stays unread for talksOf.
    p.send("listOnline");
    const QList<Frame> answer = p.until("listOnline");
    return answer.size() == 1 && answer.constFirst().command == "listOnline";
}

QStringList TestMsgServer::talksOf(RawPeer& p, int count)
{
    QStringList bodies;
    // Frames other than "newTalk" are skipped but still consumed. A body that is missing or not
    // text reads as an empty string.
    for (Frame f; bodies.size() < count && p.next(&f);) {
        if (f.command == "newTalk")
            bodies.append(QJsonDocument::fromJson(f.content)
                              .object()
                              .value(QLatin1String("Body"))
                              .toString());
    }
    return bodies;
}

void TestMsgServer::signInAndTime()
{
    RawPeer& p = peer();
    QVERIFY(p.open(m_server->port()));
    p.send("auth", connectToken(kDemo).toLatin1());
    Frame f;
    QVERIFY(p.next(&f));
    QCOMPARE(f.command, QByteArray("auth"));
    QCOMPARE(f.content, QByteArray("ok"));
    QVERIFY(m_server->isOnline(kDemo));

    // The server's clock is read between these two local readings, so its answer must fall between
    // them.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    p.send("time", "ok");
    QVERIFY(p.next(&f));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(f.command, QByteArray("time"));
    QCOMPARE(f.content.size(), 8);
    // The answer is the server time as 8 big-endian bytes, in milliseconds since the epoch.
    const qint64 serverMs = qFromBigEndian<qint64>(f.content.constData());
    QVERIFY(serverMs >= before && serverMs <= after);

    // "logout" ends the connection and the presence.
    p.send("logout");
    QVERIFY(p.waitClosed());
    // Presence is polled because the server may finish closing after the socket reports it closed.
    QVERIFY(QTest::qWaitFor([this] { return !m_server->isOnline(kDemo); }, kWaitMs));
}

void TestMsgServer::signInRefused_data()
{
    // Each row names a setup that signInRefused builds before sending the token.
    QTest::addColumn<QString>("what");
    QTest::newRow("unknown token") << QStringLiteral("random");
    QTest::newRow("session token instead of connect token") << QStringLiteral("session");
    QTest::newRow("token used once already") << QStringLiteral("spent");
    QTest::newRow("token too old") << QStringLiteral("old");
    QTest::newRow("token in upper case") << QStringLiteral("upper");
    QTest::newRow("empty") << QStringLiteral("empty");
    QTest::newRow("longer than any token") << QStringLiteral("long");
    QTest::newRow("second auth on a signed-in connection") << QStringLiteral("again");
}

void TestMsgServer::signInRefused()
{
    QFETCH(QString, what);
    QString token;
    RawPeer& p = peer();
    if (what == QLatin1String("random")) {
        // 32 bytes shown as 64 hex characters, a token that was not obtained from issueToken.
        token = QString::fromLatin1(QByteArray(32, '\x5a').toHex());
    } else if (what == QLatin1String("session")) {
        // A valid token of the session kind for the same account, which "auth" must not accept.
        token = m_store->issueToken(kDemo3, Store::TokenKind::Auth);
    } else if (what == QLatin1String("spent")) {
        token = connectToken(kDemo3);
        // This first connection uses the token and stays signed in. That is why the final off-line
        // check is skipped for this row.
        RawPeer& first = peer();
        QVERIFY(first.open(m_server->port()));
        first.send("auth", token.toLatin1());
        Frame ok;
        QVERIFY(first.next(&ok));
        QCOMPARE(ok.content, QByteArray("ok"));
    } else if (what == QLatin1String("old")) {
        token = connectToken(kDemo3);
        // Age every connect token of the account past its lifetime, through a connection
        // of the test's own to the same file.
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ager"));
            db.setDatabaseName(m_store->path());
            QVERIFY(db.open());
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE tokens SET created = created - ? WHERE kind = 1"));
            // Moves creation back by the lifetime plus 60 seconds, a minute past expiry.
            q.addBindValue(Store::kConnectTokenLifetimeSecs + 60);
            QVERIFY(q.exec());
            // At least one row changed, so the token just issued was among those aged.
            QVERIFY(q.numRowsAffected() > 0);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("ager"));
    } else if (what == QLatin1String("upper")) {
        // The same token with its letters in upper case, sent where the exact token is expected.
        token = connectToken(kDemo3).toUpper();
    } else if (what == QLatin1String("long")) {
        // The real token with 200 zeros appended.
        token = connectToken(kDemo3) + QString(200, QLatin1Char('0'));
    } else if (what == QLatin1String("again")) {
        // After a full sign-in, a fresh token is sent as a second "auth" on the same connection.
        QVERIFY(signIn(p, kDemo3));
        token = connectToken(kDemo3);
    }
    // Only the "again" row has an open connection by now.
    if (!p.isOpen())
        QVERIFY(p.open(m_server->port()));
    p.send("auth", token.toLatin1());
    Frame f;
    QVERIFY(p.next(&f));
    QCOMPARE(f.command, QByteArray("auth"));
    // Lower-casing first means an answer of "OK" in any case still counts as acceptance.
    QVERIFY(f.content.toLower() != "ok");
    QVERIFY(p.waitClosed());
    // After the refusal the server closes and sends nothing more.
    QVERIFY(p.leftover().isEmpty());
    if (what != QLatin1String("spent"))
        QVERIFY(QTest::qWaitFor([this] { return !m_server->isOnline(kDemo3); }, kWaitMs));
}

void TestMsgServer::commandsBeforeSignIn_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("time") << QByteArray("time") << QByteArray("ok");
    QTest::newRow("listOnline") << QByteArray("listOnline") << QByteArray();
    QTest::newRow("sendTalk") << QByteArray("sendTalk") << talkContent(kDemo2, QStringLiteral("x"));
    QTest::newRow("logout") << QByteArray("logout") << QByteArray();
    QTest::newRow("unknown") << QByteArray("hello") << QByteArray("there");
    // A name the server itself pushes, sent as if it were a request.
    QTest::newRow("a push name") << QByteArray("newTalk") << QByteArray("{}");
}

void TestMsgServer::commandsBeforeSignIn()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, content);
    RawPeer& receiver = peer();
    // A signed-in receiver would show any effect of a request, such as a talk, made before
    // sign-in.
    QVERIFY(signIn(receiver, kDemo2));

    RawPeer& p = peer();
    QVERIFY(p.open(m_server->port()));
    p.send(command, content);
    QVERIFY(p.waitClosed());
    // The refused connection gets no answer at all, not even to "time".
    QCOMPARE(p.leftover(), QByteArray());                 // not a byte of answer
    QCOMPARE(commandsOf(receiver.sync()), QStringList()); // and nothing went anywhere
}

void TestMsgServer::badFrameClosesOnlyThatConnection_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QByteArray>("bytes");
    // The length field claims more than 16 MiB.
    QTest::newRow("length above 16 MiB") << true << rawHeader(16 * 1024 * 1024 + 1, 1, 4);
    QTest::newRow("length 0xffffffff") << true << rawHeader(0xffffffffu, 1, 4);
    // 64 KiB, a length the row expects above the limit in force before sign-in.
    QTest::newRow("above the cap before sign-in") << false << rawHeader(64 * 1024, 1, 4);
    // A length field of 0, less than the 6 bytes of type and command length.
    QTest::newRow("zero length") << true << QByteArray(4, '\0');
    // A length of 3, with only those 3 bytes following.
    QTest::newRow("shorter than its fixed fields") << true << QByteArray::fromHex("00000003000000");
    // The length of 10 covers the type, the command length and four name bytes, but the command
    // length claims 9.
    QTest::newRow("command length beyond the frame")
        << true << rawHeader(6 + 4, 1, 9) + QByteArray("time");
    QTest::newRow("command length beyond the frame, before sign-in")
        << false << rawHeader(6 + 4, 1, 0xffff) + QByteArray("auth");
}

void TestMsgServer::badFrameClosesOnlyThatConnection()
{
    QFETCH(bool, signedIn);
    QFETCH(QByteArray, bytes);
    // demo2 is a contact of demo, so it sees demo's arrival and departure when the bad connection
    // is signed in as demo.
    RawPeer& other = peer();
    QVERIFY(signIn(other, kDemo2));
    RawPeer& p = peer();
    if (signedIn)
        QVERIFY(signIn(p, kDemo));
    else
        QVERIFY(p.open(m_server->port()));

    p.write(bytes);
    QVERIFY(p.waitClosed());
    QCOMPARE(p.leftover(), QByteArray());
    // The other connection is served as before; it saw demo come and go, nothing else.
    const QList<Frame> seen = other.sync();
    if (signedIn) {
        QCOMPARE(commandsOf(seen), QStringList({QStringLiteral("onlineStatusChanged"),
                                                QStringLiteral("onlineStatusChanged")}));
        // The second push is the departure, with status 0.
        QCOMPARE(statusesOf(seen.at(1).content).constFirst().status, 0);
    } else {
        QCOMPARE(commandsOf(seen), QStringList());
    }
}

void TestMsgServer::framesSplitAndJoined()
{
    RawPeer& p = peer();
    QVERIFY(p.open(m_server->port()));
    // The "auth" frame a byte at a time, each byte its own write.
    const QByteArray auth = frameBytes("auth", connectToken(kDemo4).toLatin1());
    // The 1 ms wait spins the event loop after each byte, so the server sees the frame in many
    // small reads and must reassemble it.
    for (const char c : auth) {
        p.write(QByteArray(1, c));
        QTest::qWait(1);
    }
    Frame f;
    QVERIFY(p.next(&f));
    QCOMPARE(f.content, QByteArray("ok"));

    // Three requests in one write are answered in order.
    p.write(frameBytes("time", "ok") + frameBytes("listOnline", {}) + frameBytes("time", "ok"));
    // The first until stops at the first "time" answer. The second collects the rest, showing
    // answers keep the order of frames sent in one write.
    QCOMPARE(commandsOf(p.until("time")), QStringList({QStringLiteral("time")}));
    const QList<Frame> rest = p.until("time");
    QCOMPARE(commandsOf(rest), QStringList({QStringLiteral("listOnline"), QStringLiteral("time")}));
}

void TestMsgServer::randomContentNeverHurts()
{
    RawPeer& receiver = peer();
    QVERIFY(signIn(receiver, kDemo2));
    RawPeer& p = peer();
    QVERIFY(signIn(p, kDemo));
    receiver.sync();

    // Well-framed requests with arbitrary content, some of it nearly a chat message.
    QRandomGenerator random(20240607);
    const QList<QByteArray> commands = {"time", "listOnline", "sendTalk", "newTalk", "x"};
    QByteArray burst;
    int talks = 0;
    int times = 0;
    // 300 frames, each with up to 199 random bytes of content.
    for (int i = 0; i < 300; ++i) {
        const QByteArray command = commands.at(random.bounded(int(commands.size())));
        QByteArray content(random.bounded(200), Qt::Uninitialized);
        for (char& c : content)
            c = char(random.bounded(256));
        if (command == "sendTalk" && random.bounded(2))
            content = "{\"To\":" + QByteArray::number(kDemo2) + ",\"Body\":" + content + "}";
        // Only requests that get answers are counted: a result for each "sendTalk" and an answer
        // for each "time".
        talks += command == "sendTalk";
        times += command == "time";
        burst += frameBytes(command, content);
    }
    // The extra "time" at the end means times + 1 answers mark the end of the burst, which is what
    // the loop condition counts to.
    p.write(burst + frameBytes("time", "ok"));
    int results = 0;
    for (int timeAnswers = 0; timeAnswers <= times;) {
        Frame f;
        QVERIFY(p.next(&f));
        // "listOnline" answers may come but are not counted. "newTalk" and "x" get no answer.
        QVERIFY(f.command == "time" || f.command == "listOnline" || f.command == "sendTalk");
        results += f.command == "sendTalk";
        timeAnswers += f.command == "time";
    }
    QVERIFY(p.isOpen());
    QCOMPARE(results, talks); // every message got its result
    // Whatever reached demo2 is a well-formed chat message from demo.
    for (const Frame& f : receiver.sync()) {
        QCOMPARE(f.command, QByteArray("newTalk"));
        QCOMPARE(QJsonDocument::fromJson(f.content)
                     .object()
                     .value(QLatin1String("SenderID"))
                     .toInteger(),
                 kDemo);
    }
}

void TestMsgServer::unknownCommandIsIgnored()
{
    RawPeer& p = peer();
    QVERIFY(signIn(p, kDemo));
    p.send("hello", "there");
    // The explicit length keeps the zero byte, so the name is five bytes long and does not match
    // "time".
    p.send(QByteArray("ti\0me", 5), "ok"); // a zero byte makes it another name
    // An empty command and an empty content make a frame whose length is just its 6 fixed bytes.
    p.send("", "");
    // None of these three frames got an answer, and the connection stays open.
    QCOMPARE(commandsOf(p.sync()), QStringList());
    QVERIFY(p.isOpen());
}

void TestMsgServer::talkReachesReceiverUnchanged_data()
{
    QTest::addColumn<QString>("body");
    QTest::newRow("plain") << QStringLiteral("你好，周末见");
    QTest::newRow("emoticon codes") << QStringLiteral("[哈哈]好的[撇嘴][扇子遮面]");
    QTest::newRow("quotes and backslashes")
        << QStringLiteral("he said \"hi\" \\o/ C:\\temp\\ \\\"");
    // A body that would add a second "To" if pasted into JSON unescaped. The receiver check shows
    // it arrives as plain text.
    QTest::newRow("a forged receiver") << QStringLiteral("\",\"To\":6000000003,\"Body\":\"x");
    QTest::newRow("control characters") << QStringLiteral("line1\nline2\ttab\r\u0001");
    QTest::newRow("outside the BMP") << QStringLiteral("👍🏻 𠀀");
    QTest::newRow("empty") << QString();
    // Exactly the byte limit, made of three-byte characters.
    QTest::newRow("as long as a body may be") << bodyOfBytes(TalkLimits::kMaxTalkBodyBytes);
    // Each of them six bytes once escaped, on the way in and out.
    QTest::newRow("as long as a body may be, all escaped")
        << QString(TalkLimits::kMaxTalkBodyBytes, QChar(1));
}

void TestMsgServer::talkReachesReceiverUnchanged()
{
    QFETCH(QString, body);
    RawPeer& sender = peer();
    RawPeer& receiver = peer();
    // The receiver signs in first, so it sees the sender arrive. The sync consumes that push.
    QVERIFY(signIn(receiver, kDemo2));
    QVERIFY(signIn(sender, kDemo));
    QCOMPARE(commandsOf(receiver.sync()), QStringList({QStringLiteral("onlineStatusChanged")}));

    // A sender id in the content changes nothing: the connection is the sender.
    QJsonObject content{{QStringLiteral("To"), kDemo2},
                        {QStringLiteral("Body"), body},
                        {QStringLiteral("SenderID"), kDemo3}};
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    sender.send("sendTalk", QJsonDocument(content).toJson(QJsonDocument::Compact));
    Frame result;
    QVERIFY(sender.next(&result));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(result.command, QByteArray("sendTalk"));
    // The result is a single byte. "Delivered" is expected because the receiver is on-line.
    QCOMPARE(result.content, QByteArray(1, MsgServer::kTalkDelivered));

    const QList<Frame> got = receiver.sync();
    QCOMPARE(commandsOf(got), QStringList({QStringLiteral("newTalk")}));
    QJsonParseError error;
    const QJsonObject talk = QJsonDocument::fromJson(got.constFirst().content, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(talk.value(QLatin1String("ReceiverID")).toInteger(), kDemo2);
    QCOMPARE(talk.value(QLatin1String("SenderID")).toInteger(), kDemo);
    QVERIFY(talk.value(QLatin1String("Body")).isString());
    // Compared as UTF-8 bytes, so the body must survive escaping in both directions exactly.
    QCOMPARE(talk.value(QLatin1String("Body")).toString().toUtf8(), body.toUtf8());
    const qint64 sendTime = talk.value(QLatin1String("SendTime")).toInteger();
    // The send time is set by the server within this request, so it falls between the two local
    // readings.
    QVERIFY(sendTime >= before && sendTime <= after);
    // Both became each other's recent contact.
    QCOMPARE(m_store->recents(kDemo2, 0, 1).value(0).id, kDemo);
    QCOMPARE(m_store->recents(kDemo, 0, 1).value(0).id, kDemo2);
}

void TestMsgServer::talkRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    // Cut off before the closing quote and brace.
    QTest::newRow("not JSON") << QByteArray("{\"To\":6000000002,\"Body\":\"x");
    QTest::newRow("an array") << QByteArray("[6000000002,\"x\"]");
    QTest::newRow("no receiver") << QByteArray("{\"Body\":\"x\"}");
    QTest::newRow("receiver as text") << QByteArray("{\"To\":\"6000000002\",\"Body\":\"x\"}");
    // "To" must be a whole number.
    QTest::newRow("receiver not whole") << QByteArray("{\"To\":6000000002.5,\"Body\":\"x\"}");
    // 1e300 is far outside the range of qint64.
    QTest::newRow("receiver too large") << QByteArray("{\"To\":1e300,\"Body\":\"x\"}");
    QTest::newRow("body not text") << QByteArray("{\"To\":6000000002,\"Body\":5}");
    // A receiver id held by no account.
    QTest::newRow("nobody") << QByteArray("{\"To\":42,\"Body\":\"x\"}");
    QTest::newRow("oneself") << talkContent(kDemo, QStringLiteral("x"));
    // A body alone the size of kMaxTalkBytes, so the whole content exceeds it by the JSON around
    // the body.
    QTest::newRow("longer than a message may be")
        << talkContent(kDemo2, QString(MsgServer::kMaxTalkBytes, QLatin1Char('a')));
    // Fewer characters than the limit, one byte more.
    QTest::newRow("a body a byte too long")
        << talkContent(kDemo2, bodyOfBytes(TalkLimits::kMaxTalkBodyBytes + 1));
    QTest::newRow("empty") << QByteArray();
}

void TestMsgServer::talkRefused()
{
    QFETCH(QByteArray, content);
    RawPeer& receiver = peer();
    RawPeer& sender = peer();
    QVERIFY(signIn(receiver, kDemo2));
    QVERIFY(signIn(sender, kDemo));
    // Discards the sender's arrival push, so the receiver must see nothing further.
    receiver.sync();

    sender.send("sendTalk", content);
    Frame result;
    QVERIFY(sender.next(&result));
    QCOMPARE(result.command, QByteArray("sendTalk"));
    QCOMPARE(result.content, QByteArray(1, MsgServer::kTalkRefused));
    // The sender stays connected; nothing reached anyone.
    QCOMPARE(commandsOf(sender.sync()), QStringList());
    QCOMPARE(commandsOf(receiver.sync()), QStringList());
    // A refused talk is not kept for later delivery either.
    QVERIFY(m_store->undeliveredTalks(kDemo2, 10).isEmpty());
}

void TestMsgServer::talkKeptUntilSignIn()
{
    RawPeer& sender = peer();
    QVERIFY(signIn(sender, kDemo));
    const QStringList bodies = {QStringLiteral("first [色]"), QStringLiteral("second \"q\"")};
    for (const QString& body : bodies) {
        sender.send("sendTalk", talkContent(kDemo2, body));
        Frame result;
        QVERIFY(sender.next(&result));
        // demo2 is off-line after the previous case's cleanup, so each talk is kept rather than
        // delivered.
        QCOMPARE(result.content, QByteArray(1, MsgServer::kTalkKept));
    }

    // Kept messages follow the "listOnline" answer, oldest first, and only once.
    RawPeer& receiver = peer();
    QMap<qint64, int> online;
    QList<Frame> kept;
    QVERIFY(signIn(receiver, kDemo2, &online, &kept));
    // demo is on-line, from the sender connection.
    QCOMPARE(online.value(kDemo), 1);
    QCOMPARE(commandsOf(kept), QStringList({QStringLiteral("newTalk"), QStringLiteral("newTalk")}));
    for (int i = 0; i < bodies.size(); ++i) {
        const QJsonObject talk = QJsonDocument::fromJson(kept.at(i).content).object();
        QCOMPARE(talk.value(QLatin1String("Body")).toString(), bodies.at(i));
        QCOMPARE(talk.value(QLatin1String("SenderID")).toInteger(), kDemo);
    }
    // The kept talks were marked delivered once sent.
    QVERIFY(m_store->undeliveredTalks(kDemo2, 10).isEmpty());

    // A client that never asks for the list still gets them, a moment after signing in.
    sender.send("sendTalk", talkContent(kDemo3, QStringLiteral("later")));
    // The result follows any push from demo2's arrival, so the last frame is the one checked.
    // demo3 is off-line, so "kept" is expected.
    const QList<Frame> toResult = sender.until("sendTalk"); // after demo2's arrival
    QCOMPARE(toResult.constLast().content, QByteArray(1, MsgServer::kTalkKept));
    RawPeer& quiet = peer();
    QVERIFY(quiet.open(m_server->port()));
    quiet.send("auth", connectToken(kDemo3).toLatin1());
    Frame f;
    QVERIFY(quiet.next(&f));
    QCOMPARE(f.content, QByteArray("ok"));
    // With no "listOnline" sent, the next frame after "ok" is already the kept talk.
    QVERIFY(quiet.next(&f));
    QCOMPARE(f.command, QByteArray("newTalk"));
    QCOMPARE(QJsonDocument::fromJson(f.content).object().value(QLatin1String("Body")).toString(),
             QStringLiteral("later"));
}

void TestMsgServer::backlogGoesOutInSlices()
{
    const int count = 5000;
    // The count of full batches. For example, a batch of 500 would give 10 slices of 500 from 5000
    // messages.
    const int slicesDue = count / MsgServer::kBacklogBatch;
    const QStringList bodies = keep(kFan02, kFan01, count, QStringLiteral("kept [哈哈]"));
    QCOMPARE(bodies.size(), count);
    // demo4 is no contact of fan01's, so fan01's arrival pushes nothing to this connection.
    RawPeer& other = peer(); // no contact of fan01's
    QVERIFY(signIn(other, kDemo4));

    // Once the first slice is out, another connection asks the time. Before the last slice
    // goes out, with nothing else of this process running, its answer must be there.
    QList<int> slices;
    bool answeredBetween = false;
    // The connection ends when `context` is destroyed at the end of this case, so the lambda that
    // captures locals cannot run later.
    QObject context;
    connect(m_server.get(), &MsgServer::backlogSlicePushed, &context,
            [&](qint64 userId, int talks) {
                if (userId != kFan01)
                    return;
                slices.append(talks);
                Frame f;
                // After the first slice, the other connection's request goes out.
                if (slices.size() == 1)
                    other.send("time", "ok");
                else if (slices.size() == slicesDue - 1)
                    answeredBetween = other.nextBlocking(&f) && f.command == "time";
            });
    RawPeer& receiver = peer();
    // Signing in quietly leaves the whole backlog for talksOf.
    QVERIFY(signInQuietly(receiver, kFan01));
    // All of them, in order, each once.
    QCOMPARE(talksOf(receiver, count), bodies);
    QCOMPARE(commandsOf(receiver.sync()), QStringList());
    // Every slice carried a full batch, and there were exactly slicesDue of them.
    QCOMPARE(slices, QList<int>(slicesDue, MsgServer::kBacklogBatch));
    QVERIFY(answeredBetween);
    // Each acknowledged as delivered: none comes a second time.
    QVERIFY(QTest::qWaitFor([this] { return m_store->undeliveredCount(kFan01) == 0; }, kWaitMs));
}

void TestMsgServer::backlogBeyondTheOutputCapArrivesWhole()
{
    // More bytes than a connection may leave unsent: the slices wait for the reader instead
    // of piling up until the connection is closed.
    const QString escaped(TalkLimits::kMaxTalkBodyBytes - 8, QChar(1));
    // Enough messages for their escaped bodies alone to exceed kMaxUnsentBytes, plus 100 more. For
    // example, a cap of 6,000,000 with 1000-character bodies would give 1000 + 100 messages.
    const int count = int(MsgConnection::kMaxUnsentBytes / (6 * escaped.size())) + 100;
    const QStringList bodies = keep(kFan04, kFan03, count, escaped);
    QCOMPARE(bodies.size(), count);
    RawPeer& receiver = peer();
    QVERIFY(signInQuietly(receiver, kFan03));
    const QStringList got = talksOf(receiver, count);
    QCOMPARE(got.size(), count);
    QVERIFY(got == bodies);
    // The connection was not closed for exceeding the unsent cap.
    QVERIFY(receiver.isOpen());
}

void TestMsgServer::keptTalksHaveABound()
{
    // Fills the kept messages to one below the limit.
    const QStringList bodies =
        keep(kFan06, kFan05, MsgServer::kMaxWaitingTalks - 1, QStringLiteral("old"));
    QCOMPARE(bodies.size(), MsgServer::kMaxWaitingTalks - 1);
    RawPeer& sender = peer();
    QVERIFY(signIn(sender, kFan06));
    // Returns the content of the "sendTalk" result, or "none" when no result came. Pushes before
    // it are skipped.
    const auto send = [&sender](const QString& body) {
        sender.send("sendTalk", talkContent(kFan05, body));
        const QList<Frame> result = sender.until("sendTalk");
        return result.isEmpty() ? QByteArray("none") : result.constLast().content;
    };
    QCOMPARE(send(QStringLiteral("the last that fits")), QByteArray(1, MsgServer::kTalkKept));
    QCOMPARE(send(QStringLiteral("one too many")), QByteArray(1, MsgServer::kTalkRefused));
    // Nothing older made room for it.
    QCOMPARE(m_store->undeliveredCount(kFan05), MsgServer::kMaxWaitingTalks);
    // The oldest kept body is still first in line, so nothing was dropped to make room.
    QCOMPARE(m_store->undeliveredTalks(kFan05, 1).value(0).body, bodies.constFirst());

    // Delivered ones free their places.
    RawPeer& receiver = peer();
    QVERIFY(signInQuietly(receiver, kFan05));
    // All are delivered in order, ending with the one that fit last.
    QCOMPARE(talksOf(receiver, MsgServer::kMaxWaitingTalks),
             bodies + QStringList{QStringLiteral("the last that fits")});
    QVERIFY(QTest::qWaitFor([this] { return m_store->undeliveredCount(kFan05) == 0; }, kWaitMs));
    // fan05 is on-line now, so the talk is delivered and not kept.
    QCOMPARE(send(QStringLiteral("room again")), QByteArray(1, MsgServer::kTalkDelivered));
}

void TestMsgServer::presenceReachesContactsOnly()
{
    RawPeer& friendPeer = peer(); // demo2, a friend of demo
    RawPeer& stranger = peer();   // bj02, no link to demo
    QVERIFY(signIn(friendPeer, kDemo2));
    QVERIFY(signIn(stranger, kBj02));

    RawPeer& p = peer();
    QMap<qint64, int> online;
    QVERIFY(signIn(p, kDemo, &online));
    // The list holds the on-line contacts only (demo6, the reply account, always is).
    QCOMPARE(online, (QMap<qint64, int>{{kDemo2, 1}, {kDemo6, 1}}));

    QList<Frame> seen = friendPeer.sync();
    QCOMPARE(commandsOf(seen), QStringList({QStringLiteral("onlineStatusChanged")}));
    // One status record, 13 bytes.
    QCOMPARE(seen.constFirst().content.size(), 13);
    Status s = statusesOf(seen.constFirst().content).constFirst();
    QCOMPARE(s.status, 1);
    QCOMPARE(s.userId, kDemo);
    QCOMPARE(s.from, 1);
    // The stranger got no push on demo's arrival.
    QCOMPARE(commandsOf(stranger.sync()), QStringList());

    p.send("logout");
    QVERIFY(p.waitClosed());
    seen = friendPeer.sync();
    QCOMPARE(commandsOf(seen), QStringList({QStringLiteral("onlineStatusChanged")}));
    s = statusesOf(seen.constFirst().content).constFirst();
    // Status 0 on logout, sent again only to the contact.
    QCOMPARE(s.status, 0);
    QCOMPARE(s.userId, kDemo);
    QCOMPARE(commandsOf(stranger.sync()), QStringList());
}

void TestMsgServer::replyAccountIsAlwaysOnline()
{
    // It answers at once, so its contacts see it on-line without a connection of its own.
    RawPeer& watcher = peer();
    QMap<qint64, int> online;
    QVERIFY(signIn(watcher, kDemo, &online));
    QCOMPARE(online.value(kDemo6), 1);

    // A real sign-in of the account and its end change nothing its contacts see.
    RawPeer& replier = peer();
    QVERIFY(signIn(replier, kDemo6));
    replier.send("logout");
    QVERIFY(replier.waitClosed());
    // demo2's sign-in pushes a change to the watcher. Once that push is seen, any push from
    // demo6's sign-in or logout would already have come first.
    QVERIFY(signIn(peer(), kDemo2)); // a change that is pushed, as the barrier
    const QList<Frame> seen = watcher.sync();
    QCOMPARE(commandsOf(seen), QStringList({QStringLiteral("onlineStatusChanged")}));
    QCOMPARE(statusesOf(seen.constFirst().content).constFirst().userId, kDemo2);
    watcher.send("listOnline");
    const QList<Frame> answer = watcher.until("listOnline");
    QCOMPARE(answer.size(), 1);
    // demo6 is still listed after its real connection ended.
    QCOMPARE(onlineOf(answer.constFirst().content).value(kDemo6), 1);
}

void TestMsgServer::secondSignInForcesFirstOffline()
{
    RawPeer& watcher = peer();
    QVERIFY(signIn(watcher, kDemo2));
    RawPeer& first = peer();
    QVERIFY(signIn(first, kDemo));
    QCOMPARE(commandsOf(watcher.sync()), QStringList({QStringLiteral("onlineStatusChanged")}));

    RawPeer& second = peer();
    QVERIFY(signIn(second, kDemo));
    Frame f;
    // The first connection is told it was forced off-line before it is closed.
    QVERIFY(first.next(&f));
    QCOMPARE(f.command, QByteArray("forcedOffline"));
    QVERIFY(first.waitClosed());
    // Nothing more follows the "forcedOffline" frame.
    QCOMPARE(first.leftover(), QByteArray());
    // demo never went off-line for its contacts, and talks reach the new connection.
    QCOMPARE(commandsOf(watcher.sync()), QStringList());
    QVERIFY(m_server->isOnline(kDemo));
    watcher.send("sendTalk", talkContent(kDemo, QStringLiteral("where are you?")));
    QVERIFY(watcher.next(&f));
    QCOMPARE(f.content, QByteArray(1, MsgServer::kTalkDelivered));
    // The talk reached the second connection, not the first.
    QCOMPARE(commandsOf(second.sync()), QStringList({QStringLiteral("newTalk")}));
}

void TestMsgServer::followNotices()
{
    RawPeer& target = peer();
    QVERIFY(signIn(target, kDemo));

    // bj02 follows demo: a new fan.
    bool nowFriends = true;
    QVERIFY(m_store->follow(kBj02, kDemo, &nowFriends) == Store::FollowResult::Done);
    QVERIFY(!nowFriends);
    // The store change alone pushes nothing. The server is told separately, with the friendship
    // result.
    m_server->followed(kBj02, kDemo, nowFriends);
    QList<Frame> seen = target.sync();
    QCOMPARE(commandsOf(seen), QStringList({QStringLiteral("newNotice")}));
    // One record, with key 1 and count 1.
    QCOMPARE(noticesOf(seen.constFirst().content), (QMap<int, int>{{1, 1}}));

    // demo already follows demo4: demo4 following back makes them friends, and both hear.
    QVERIFY(m_store->follow(kDemo4, kDemo, &nowFriends) == Store::FollowResult::Done);
    QVERIFY(nowFriends);
    QVERIFY(m_store->friends(kDemo, 0, 100).size() > 0);
    m_server->followed(kDemo4, kDemo, nowFriends);
    seen = target.sync();
    QCOMPARE(commandsOf(seen), QStringList({QStringLiteral("newNotice")}));
    // Two 8-byte records.
    QCOMPARE(seen.constFirst().content.size(), 16);
    QCOMPARE(noticesOf(seen.constFirst().content), (QMap<int, int>{{1, 1}, {2, 1}}));

    // demo4 was off-line: its count waits, summed with the next, for its sign-in.
    m_server->followed(kBj02, kDemo4, false);
    RawPeer& later = peer();
    QList<Frame> kept;
    QVERIFY(signIn(later, kDemo4, nullptr, &kept));
    QCOMPARE(commandsOf(kept), QStringList({QStringLiteral("newNotice")}));
    QCOMPARE(noticesOf(kept.constFirst().content), (QMap<int, int>{{1, 1}, {2, 1}}));
    // Sending them removed the stored notices.
    QVERIFY(m_store->takeNotices(kDemo4).isEmpty());
}

void TestMsgServer::replyAccountAnswers()
{
    RawPeer& p = peer();
    QVERIFY(signIn(p, kDemo3));
    const QString body = QStringLiteral("在吗？[哈哈]");
    p.send("sendTalk", talkContent(kDemo6, body));
    Frame f;
    QVERIFY(p.next(&f));
    QCOMPARE(f.command, QByteArray("sendTalk"));
    // The talk is kept, and the reply comes back as a separate push.
    QCOMPARE(f.content, QByteArray(1, MsgServer::kTalkKept)); // demo6 is not on-line
    QVERIFY(p.next(&f));
    QCOMPARE(f.command, QByteArray("newTalk"));
    const QJsonObject talk = QJsonDocument::fromJson(f.content).object();
    QCOMPARE(talk.value(QLatin1String("SenderID")).toInteger(), kDemo6);
    QCOMPARE(talk.value(QLatin1String("ReceiverID")).toInteger(), kDemo3);
    // The reply text is a function of the body, so its expected value is computed the same way.
    QCOMPARE(talk.value(QLatin1String("Body")).toString(), MsgServer::replyText(body));
    QVERIFY(MsgServer::replyText(body).contains(body));
    // A long message is quoted shortened, never cut inside a character.
    const QString reply = MsgServer::replyText(QString(29, QLatin1Char('a')) + QStringLiteral("👍"));
    QVERIFY(!reply.isEmpty());
    // Checks the character before the last one, so the quote must not end in a lone high
    // surrogate.
    QVERIFY(!reply.at(reply.size() - 2).isHighSurrogate());
}

void TestMsgServer::storeUpgradesVersionOneDatabase()
{
    // A database of the first schema: no chat tables.
    const QString path = m_dir.filePath(QStringLiteral("v1.db"));
    {
        // The scope closes this store before the file is edited through a separate connection.
        Store fresh(path);
        QString error;
        QVERIFY2(fresh.open(&error), qPrintable(error));
    }
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("DROP TABLE talks")));
        QVERIFY(q.exec(QStringLiteral("DROP TABLE notices")));
        // Sets the schema version to 1 after dropping the two chat tables.
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 1")));
    }
    // The handle is out of scope by now, so the connection can be removed.
    QSqlDatabase::removeDatabase(QStringLiteral("v1"));

    Store upgraded(path);
    QString error;
    QVERIFY2(upgraded.open(&error), qPrintable(error));
    // Opening an existing database does not seed it again.
    QVERIFY(!upgraded.seededThisRun());
    QVERIFY(upgraded.userByName(QStringLiteral("demo")));
    // The recreated talks table accepts an insert.
    QVERIFY(upgraded.addTalk(kDemo, kDemo2, QStringLiteral("x"), 1, false).id != 0);
    QCOMPARE(upgraded.undeliveredTalks(kDemo2, 10).size(), 1);
    upgraded.addNotices(kDemo, {{1, 2}});
    // The recreated notices table returns what was added.
    QCOMPARE(upgraded.takeNotices(kDemo), (QMap<int, int>{{1, 2}}));
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, which gives the sockets and the server an event
// loop without a GUI.
QTEST_GUILESS_MAIN(TestMsgServer)
#include "tst_msgserver.moc"
