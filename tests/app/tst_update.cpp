/*
 * Qt Test suite for the update path: version comparison, the version check against the web
 * service, the start-up offer and tray dialog of UpdateWidget, the installer download with its
 * digest check, and the Ed25519 signature over each offer. UpdateServer answers the two service
 * paths from its own thread. SigningKey makes a key pair for this run, and init() installs its
 * public half as the trusted update key. Each test gets an UpdateManager whose starter and quitter
 * only record into m_started and m_quits. Before each test, init() clears the registry version,
 * the data folder and the singletons. After each test, cleanup() deletes any start dialog and
 * waits for web tasks to end.
 */
#include "apppaths.h"
#include "heldwebserver.h"
#include "isolatedhome.h"
#include "modalcatcher.h"
#include "mymessagebox.h"
#include "refusedport.h"
#include "registry.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "scriptedserver.h"
#include "servicesettings.h"
#include "testsession.h"
#include "updatemanager.h"
#include "updatesignature.h"
#include "updatewidget.h"
#include "webtask.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QMap>
#include <QNetworkProxy>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <openssl/evp.h>

#include <memory>
#include <mutex>

namespace {

// Set as the application key in initTestCase; the request checks expect it after appkey= in every
// query the tests compare.
const QString kAppKey = QStringLiteral("7D40EAEAFF959D038604111CA3127173");
// Upper bound in milliseconds for each wait on a signal, a server state or a window state.
constexpr int kWaitMs = 30000;

// The web service's two update paths on a loopback port, served from its own thread (the
// version request blocks the test's thread). A held route sends half of its body and waits
// for release().
class UpdateServer
{
public:
    // How one path answers: the HTTP status, the body, and whether to stop after half of the body
    // until release().
    struct Route
    {
        // A default-built Route is a plain 200 answer; answer() gives a 404 with body "not found"
        // for paths that have no route.
        int status = 200;
        QByteArray body;
        // Held routes keep back the second half of their body, which lets a test see a request in
        // flight or a download half done.
        bool hold = false;
    };

    UpdateServer()
    {
        // Each request the ScriptedServer takes goes to answer(), which runs on the server's
        // thread, hence the mutex around m_routes.
        m_server.setResponder([this](const QByteArray& request) { return answer(request); });
    }

    quint16 port() const { return m_server.port(); }
    QString host() const { return m_server.host(); }

    // Replaces any route already set for the same path, since QMap::insert overwrites.
    void setRoute(const QByteArray& path, const Route& route)
    {
        // Routes may change while the server thread reads them; this lock pairs with the one in
        // answer().
        std::lock_guard<std::mutex> lock(m_mutex);
        m_routes.insert(path, route);
    }
    // The version answer set this way is never held; offerAtStart builds its own Route when it
    // needs a held version answer.
    void setVersion(const QByteArray& json)
    {
        Route route;
        route.body = json;
        setRoute("/apps/veziror/help/version", route);
    }
    // Lets a held answer send the rest of its body.
    void release() { m_server.release(); }
    // Request targets (path and query) in arrival order.
    QList<QByteArray> targets() const
    {
        // Each raw request is reduced to its target, so a test compares paths with their query,
        // e.g. "/apps/veziror/help/version?appkey=" followed by kAppKey.
        QList<QByteArray> targets;
        for (const QByteArray& request : m_server.requests())
            targets.append(ScriptedServer::targetOf(request));
        return targets;
    }

private:
    // Builds the reply for one request: it finds the route, writes the HTTP head, and splits the
    // body into two pieces.
    ScriptedServer::Answer answer(const QByteArray& request)
    {
        const QByteArray target = ScriptedServer::targetOf(request);
        Route route;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The route is looked up by path with the query cut off, so
            // "/apps/veziror/help/getupgrade?appkey=..." matches the getupgrade route. It is
            // copied under the lock, and the answer is then built without holding it.
            route = m_routes.value(
                target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')),
                Route{404, "not found", false});
        }
        // Content-Length always states the whole body, even when held, so the client knows the
        // reply is incomplete until the rest arrives. Connection: close gives each request its own
        // connection.
        const QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) +
                                " X\r\nContent-Type: application/octet-stream\r\n"
                                "Content-Length: " +
                                QByteArray::number(route.body.size()) +
                                "\r\nConnection: close\r\n\r\n";
        // Example: a held 10-byte body sends the head plus 5 bytes at once and the other 5 after
        // release(). Unheld, half is the full size and the second piece is empty.
        const qsizetype half = route.hold ? route.body.size() / 2 : route.body.size();
        ScriptedServer::Answer answer;
        // There are always two pieces; only the held case asks the server to wait before the
        // second one.
        answer.pieces = {head + route.body.left(half), route.body.mid(half)};
        if (route.hold)
            answer.holdFrom = 1;
        return answer;
    }

    // Guards m_routes between the test's thread (setRoute) and the server's thread (answer).
    mutable std::mutex m_mutex;
    QMap<QByteArray, Route> m_routes;
    ScriptedServer m_server; // last: its thread stops before the routes go
};

// Builds the service's compact JSON answer. Sha256 and Signature are added only for non-null
// strings, so QString() leaves the key out, while a non-null empty string is sent as a value;
// signedOffer's "none" and "empty" rows rely on this difference.
QByteArray versionAnswer(const QString& version, const QString& summary, const QString& sha,
                         const QString& signature = QString())
{
    QVariantMap map{{QStringLiteral("Version"), version}, {QStringLiteral("Summary"), summary}};
    if (!sha.isNull())
        map.insert(QStringLiteral("Sha256"), sha);
    if (!signature.isNull())
        map.insert(QStringLiteral("Signature"), signature);
    return QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact);
}

// What the publisher signs, spelled out here rather than taken from the program, so that a
// change of the format shows.
QByteArray offerMessage(const QString& version, const QString& sha)
{
    // Three newline-ended lines: a fixed tag, the version, and the digest lowered to small
    // letters. For example, version 2.0.1 with digest "AB12..." yields the tag, then "2.0.1", then
    // "ab12...".
    return "veredod-update\n" + version.toUtf8() + "\n" + sha.toLower().toLatin1() + "\n";
}

// A fresh Ed25519 key pair, made for this run only.
class SigningKey
{
public:
    // If any step fails, m_key stays null; isValid() then reports false, and initTestCase stops
    // the run before any test signs with it.
    SigningKey()
    {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY* key = nullptr;
        if (context && EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_keygen(context, &key) == 1)
            m_key.reset(key);
        EVP_PKEY_CTX_free(context);
    }

    // The only check for a failed key generation; publicHex() and sign() also return null strings
    // in that case.
    bool isValid() const { return m_key != nullptr; }

    // The raw 32-byte public key as 64 hex digits, as service.ini gives it.
    QString publicHex() const
    {
        // Ed25519 public keys are 32 bytes. A failed call or any other size yields a null string,
        // which initTestCase catches through its size check of 64.
        unsigned char raw[32];
        size_t size = sizeof raw;
        if (!m_key || EVP_PKEY_get_raw_public_key(m_key.get(), raw, &size) != 1 || size != 32)
            return QString();
        // toHex writes lower-case digits; verify_data also tries the same key in capitals.
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), 32).toHex());
    }

    // 128 lower-case hex digits.
    QString sign(const QByteArray& message) const
    {
        // Ed25519 hashes internally, so EVP_DigestSignInit gets no digest and EVP_DigestSign signs
        // the whole message in one call, giving 64 bytes.
        unsigned char signature[64];
        size_t size = sizeof signature;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        const bool ok = context && m_key &&
                        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key.get()) == 1 &&
                        EVP_DigestSign(context, signature, &size,
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       size_t(message.size())) == 1;
        EVP_MD_CTX_free(context);
        // A failure or an unexpected length gives a null string, which versionAnswer would then
        // leave out of the answer.
        if (!ok || size != 64)
            return QString();
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(signature), 64).toHex());
    }

private:
    // Deleter so the unique_ptr releases the key with EVP_PKEY_free when the SigningKey goes.
    struct Free
    {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, Free> m_key;
};

// Every file under a folder, hidden ones too.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    // System is included with Hidden so that every kind of file counts; signedOffer uses this to
    // show that a refused offer wrote nothing under the data root.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// 64 lower-case hex digits, the form the service's Sha256 field is compared in.
QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// An installer large enough for several progress steps.
QByteArray installerBytes()
{
    // A tiny shell script followed by comment lines.
    QByteArray bytes("#!/bin/sh\nexit 0\n");
    // Appends numbered filler lines until the size reaches 300 KiB (307200 bytes) or just over. At
    // 1024 bytes per step, as download checks, the bar then has a maximum of 300.
    for (int i = 0; bytes.size() < 300 * 1024; ++i)
        bytes += "# filler line " + QByteArray::number(i) + "\n";
    return bytes;
}

// Looks up a descendant widget of type T by its object name, e.g. "btn_download".
template <typename T> T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QLatin1String(name));
}

} // namespace

// Qt Test runs these slots in declaration order. Each _data slot feeds the test of the same name,
// and init() and cleanup() wrap every test and every data row.
class TestUpdate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void compareVersions_data();
    void compareVersions();
    void check_data();
    void check();
    void offerAtStart_data();
    void offerAtStart();
    void upToDate();
    void trayCheck_data();
    void trayCheck();
    void trayShowsDownloadAtOnce();
    void download_data();
    void download();
    void signedOffer_data();
    void signedOffer();
    void verify_data();
    void verify();
    void screenshots();

private:
    // A fresh manager that never starts or ends anything for real.
    UpdateManager* manager();
    void setInstalled(const QString& version);
    // The update key the program trusts; empty: none configured.
    void setUpdateKey(const QString& key);
    // A version answer signed with the trusted key.
    QByteArray signedAnswer(const QString& version, const QString& summary, const QString& sha);

    // The trusted key: init() makes its public half the configured update key, and signedAnswer
    // signs with it.
    SigningKey m_key;
    // A second key whose signatures and public key must both be rejected.
    SigningKey m_otherKey;

    // Checked once in initTestCase, before any test touches the registry or the data folder.
    IsolatedHome m_home;
    // Filled by the starter with the program, then its arguments; download expects exactly the
    // installer's native path.
    QStringList m_started;
    // What the starter reports back; false drives the StartFailed row of download.
    bool m_starterResult = true;
    // Counts calls to the quitter; a started installer is expected to cause exactly one.
    int m_quits = 0;
};

void TestUpdate::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(m_key.isValid());
    QVERIFY(m_otherKey.isValid());
    QCOMPARE(m_key.publicHex().size(), 64);
    // The two keys must differ, or the "another key" rows would pass for the wrong reason.
    QVERIFY(m_key.publicHex() != m_otherKey.publicHex());
    // Keeps requests to the loopback servers from going through any system proxy.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    setApplicationKey(kAppKey);

    // Loads the application's style sheet, so dialogs are laid out and drawn as in the program;
    // screenshots relies on this.
    QFile skin(QStringLiteral(":/images/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

// Resets the manager before anything else, then clears the registry entry and the data folder, so
// each test begins with no installed version recorded and no stale installer.
void TestUpdate::init()
{
    UpdateManager::reset();
    TestSession::resetSingletons();
    Registry::remove(UpdateManager::versionKey, UpdateManager::versionName);
    QDir(AppPaths::dataRoot()).removeRecursively();
    AppPaths::reset();
    AppPaths::dataRoot();
    m_started.clear();
    m_starterResult = true;
    m_quits = 0;
    // Every test trusts m_key unless it clears the key itself, as the "no UpdateKey" row of
    // signedOffer does.
    setUpdateKey(m_key.publicHex());
}

// Deletes the start-up dialog if one is left, then resets the manager. It waits for web tasks to
// go idle before resetting the singletons, and restores default settings, which drops the test
// key.
void TestUpdate::cleanup()
{
    delete UpdateWidget::startDialog();
    UpdateManager::reset();
    WebTask::waitForIdle();
    TestSession::resetSingletons();
    ServiceSettings::setCurrent(ServiceSettings::defaults());
}

// Starts from the defaults, so only the update key differs from them; an empty key means none is
// configured.
void TestUpdate::setUpdateKey(const QString& key)
{
    ServiceSettings settings = ServiceSettings::defaults();
    settings.updateKey = key;
    ServiceSettings::setCurrent(settings);
}

// The signature covers offerMessage of the same version and digest, so it verifies against m_key
// exactly as served.
QByteArray TestUpdate::signedAnswer(const QString& version, const QString& summary,
                                    const QString& sha)
{
    return versionAnswer(version, summary, sha, m_key.sign(offerMessage(version, sha)));
}

// Each call installs the recording starter and quitter on the current instance. Tests call it
// after setting the host and the registry, and before the check.
UpdateManager* TestUpdate::manager()
{
    UpdateManager* m = UpdateManager::instance();
    // Records the program and its arguments into m_started and returns m_starterResult instead of
    // launching anything.
    m->setStarter([this](const QString& program, const QStringList& arguments) {
        m_started << program << arguments;
        return m_starterResult;
    });
    // Only counts; the test process keeps running.
    m->setQuitter([this] { ++m_quits; });
    return m;
}

void TestUpdate::setInstalled(const QString& version)
{
    // A null version leaves the registry without an entry, which is how check's "first start" rows
    // begin.
    if (!version.isNull())
        QVERIFY(Registry::setValue(UpdateManager::versionKey, UpdateManager::versionName, version));
}

// expected is the sign of compareVersions(a, b). The test also checks (b, a) against -expected, so
// each row covers both orders.
void TestUpdate::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");

    // Parts compare as numbers: 10 > 9 in the third part, although "1" < "9" as text.
    QTest::newRow("numeric, not textual") << "2.0.10"
                                          << "2.0.9" << 1;
    QTest::newRow("equal") << "2.0.1"
                           << "2.0.1" << 0;
    QTest::newRow("older") << "2.0.0"
                           << "2.0.1" << -1;
    QTest::newRow("major wins") << "10.0"
                                << "9.99.99" << 1;
    QTest::newRow("missing parts are zero") << "1.0"
                                            << "1.0.0" << 0;
    QTest::newRow("extra non-zero part") << "1.0.0.1"
                                         << "1.0" << 1;
    QTest::newRow("leading v") << "v1.2"
                               << "1.2.0" << 0;
    QTest::newRow("leading V, newer") << "V1.3"
                                      << "v1.2.9" << 1;
    QTest::newRow("blanks around") << " 2.0.1\n"
                                   << "2.0.1" << 0;
    QTest::newRow("leading zeros") << "2.010"
                                   << "2.10" << 0;
    // Parts beyond 64 bits still compare by value: the first string's second part is one greater
    // than the second's.
    QTest::newRow("beyond 64 bits") << "2.18446744073709551617"
                                    << "2.18446744073709551616" << 1;
    // Strings that are not versions sort below any version; here "", "abc", "2.0.1-beta", "2..1",
    // "2.0.", "v" and full-width digits are all treated so.
    QTest::newRow("empty before a version") << ""
                                            << "2.0.0" << -1;
    QTest::newRow("garbage before a version") << "abc"
                                              << "0" << -1;
    QTest::newRow("suffix is not a version") << "2.0.1-beta"
                                             << "2.0.0" << -1;
    QTest::newRow("empty part") << "2..1"
                                << "2.0.1" << -1;
    QTest::newRow("trailing dot") << "2.0."
                                  << "2.0" << -1;
    QTest::newRow("lone v") << "v"
                            << "0" << -1;
    QTest::newRow("full-width digits") << "２.0"
                                       << "2.0" << -1;
    // Two non-versions compare equal, which keeps the mirrored check in compareVersions
    // consistent.
    QTest::newRow("two garbages are equal") << "abc"
                                            << "" << 0;
}

void TestUpdate::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(UpdateManager::compareVersions(a, b), expected);
    // Antisymmetry: swapping the arguments must negate the result, e.g. ("2.0.0", "2.0.1") gives
    // -1 and its mirror gives 1.
    QCOMPARE(UpdateManager::compareVersions(b, a), -expected);
}

// recordVersion is what versionInfo() and currentVersion() report after the check; registryAfter
// is what the registry then holds.
void TestUpdate::check_data()
{
    // Each row runs once through the blocking checked() and once through check() and checkedSig.
    QTest::addColumn<bool>("async");        // through check() and checkedSig
    QTest::addColumn<QString>("installed"); // null: no registry entry
    QTest::addColumn<QByteArray>("answer"); // empty: the service is down
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("recordVersion");
    QTest::addColumn<QString>("registryAfter");

    // Every case both ways: the check off the GUI thread decides as the blocking one does.
    const auto row = [](const char* name, const QString& installed, const QByteArray& answer,
                        bool offered, const QString& recordVersion, const QString& registryAfter) {
        // Two rows per case, named e.g. "newer, blocking" and "newer, async".
        for (const bool async : {false, true}) {
            QTest::addRow("%s, %s", name, async ? "async" : "blocking")
                << async << installed << answer << offered << recordVersion << registryAfter;
        }
    };
    // The summary is irrelevant here; the empty digest is sent as an empty Sha256 value.
    const QByteArray v201 = versionAnswer("2.0.1", "修复", "");
    const QString v200 = QStringLiteral("2.0.0");
    row("newer", v200, v201, true, "2.0.1", v200);
    // The record takes the offered version while the registry keeps the installed one until an
    // installer starts.
    row("newer by number, not by text", "2.0.9", versionAnswer("2.0.10", "", ""), true, "2.0.10",
        "2.0.9");
    row("same", "2.0.1", v201, false, "2.0.1", "2.0.1");
    row("same, other spelling", "2.0.1.0", versionAnswer("v2.0.1", "", ""), false, "2.0.1.0",
        "2.0.1.0");
    // An older offer is not offered and leaves both values at the installed version.
    row("older", "2.0.10", versionAnswer("2.0.9", "", ""), false, "2.0.10", "2.0.10");
    // With no registry entry nothing is offered, even against 2.0.1, and both the record and the
    // registry end at 2.0.0.
    row("first start", QString(), v201, false, v200, v200);
    row("first start, service down", QString(), QByteArray(), false, v200, v200);
    // Down, empty, non-JSON or non-version answers all behave alike: nothing offered, installed
    // version kept.
    row("service down", v200, QByteArray(), false, v200, v200);
    row("answer without version", v200, QByteArray("{}"), false, v200, v200);
    row("answer not JSON", v200, QByteArray("<html>"), false, v200, v200);
    row("garbage version offered", v200, versionAnswer("latest", "", ""), false, v200, v200);
}

void TestUpdate::check()
{
    QFETCH(bool, async);
    QFETCH(QString, installed);
    QFETCH(QByteArray, answer);
    QFETCH(bool, offered);
    QFETCH(QString, recordVersion);
    QFETCH(QString, registryAfter);

    UpdateServer server;
    QVERIFY(server.port() != 0);
    server.setVersion(answer);
    // An empty answer stands for a service that is down: the host then points at a port that
    // refuses connections.
    const RefusedPort refused;
    RestRequest::setHost(answer.isEmpty() ? refused.host() : server.host());
    setInstalled(installed);

    UpdateManager* m = manager();
    // check() returns at once with isChecking() true; exactly one checkedSig then carries whether
    // an update is offered.
    if (async) {
        QSignalSpy checkedSpy(m, &UpdateManager::checkedSig);
        m->check();
        QVERIFY(m->isChecking());
        QVERIFY(checkedSpy.wait(kWaitMs));
        QCOMPARE(checkedSpy.size(), 1);
        QCOMPARE(checkedSpy.at(0).at(0).toBool(), offered);
        QVERIFY(!m->isChecking());
    } else {
        // The blocking path returns the same decision directly.
        QCOMPARE(m->checked(), offered);
    }
    // Both accessors must agree with the table, whichever path made the check.
    QCOMPARE(m->versionInfo()->version(), recordVersion);
    QCOMPARE(UpdateManager::currentVersion(), recordVersion);
    QCOMPARE(Registry::value(UpdateManager::versionKey, UpdateManager::versionName).toString(),
             registryAfter);
    // When the service was reached, exactly one request went out, carrying only appkey in its
    // query.
    if (!answer.isEmpty()) {
        // The application key only: no session token travels with the version request.
        QCOMPARE(server.targets(),
                 QList<QByteArray>{"/apps/veziror/help/version?appkey=" + kAppKey.toLatin1()});
    }
}

void TestUpdate::offerAtStart_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("serviceUp");
    // Held rows answer only after the test has shown its own window and seen the request arrive.
    QTest::addColumn<bool>("held"); // the answer comes only once the first window is up
    QTest::addColumn<bool>("offered");

    QTest::newRow("newer offered") << "2.0.0" << true << false << true;
    QTest::newRow("newer offered, answer held") << "2.0.0" << true << true << true;
    QTest::newRow("same not offered") << "2.0.1" << true << false << false;
    QTest::newRow("same, answer held") << "2.0.1" << true << true << false;
    QTest::newRow("service down") << "2.0.0" << false << false << false;
}

// Start-up must ask for the version without blocking and show a non-modal dialog only if something
// newer arrives.
void TestUpdate::offerAtStart()
{
    QFETCH(QString, installed);
    QFETCH(bool, serviceUp);
    QFETCH(bool, held);
    QFETCH(bool, offered);

    UpdateServer server;
    // Markup from the service must show as it stands.
    const QString summary = QStringLiteral("<b>新增</b>时钟皮肤\n修复若干问题");
    // Built by hand because setVersion never holds; the same route then answers both held and
    // unheld rows.
    UpdateServer::Route version;
    version.body = versionAnswer("2.0.1", summary, "");
    version.hold = held;
    server.setRoute("/apps/veziror/help/version", version);
    const RefusedPort refused;
    RestRequest::setHost(serviceUp ? server.host() : refused.host());
    setInstalled(installed);
    UpdateManager* m = manager();

    // Start-up asks and goes on: nothing modal runs, and the window built next shows while
    // the answer is still on its way.
    // No dialog is built while the answer is on its way.
    ModalCatcher catcher("UpdateWidget", [](QWidget*) {});
    // Any UpdateWidget that runs modally from here on is recorded by the catcher, whose list must
    // still be empty at the end. offerAtStart itself must return with the check running and no
    // dialog built.
    UpdateWidget::offerAtStart();
    QVERIFY(!UpdateWidget::startDialog());
    QVERIFY(m->isChecking());
    // A plain window shown right after start-up must become exposed while the version request is
    // still pending.
    QWidget first;
    first.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first));
    // The request has arrived but has only half an answer: the check still runs and no dialog
    // exists until release().
    if (held) {
        QTRY_COMPARE_WITH_TIMEOUT(server.targets().size(), 1, kWaitMs);
        QVERIFY(m->isChecking());
        QVERIFY(!UpdateWidget::startDialog());
        server.release();
    }
    // Every row, including the refused port, must end the check.
    QTRY_VERIFY_WITH_TIMEOUT(!m->isChecking(), kWaitMs);

    QPointer<UpdateWidget> dialog;
    // An offer shows a visible, non-modal dialog in UpdateAvailable state, with the download
    // button and without OK.
    if (offered) {
        QTRY_VERIFY_WITH_TIMEOUT((dialog = UpdateWidget::startDialog()) && dialog->isVisible(),
                                 kWaitMs);
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->presentation(), UpdateWidget::UpdateAvailable);
        // The summary's markup must come back as the same plain text, tags included, so it was not
        // rendered as HTML.
        QCOMPARE(child<QTextEdit>(dialog, "edt_summary")->toPlainText(), summary);
        QVERIFY(child<QPushButton>(dialog, "btn_ok")->isHidden());
        QVERIFY(child<QPushButton>(dialog, "btn_download")->isVisible());
        // Closed, it goes.
        dialog->close();
        // QPointer turns null once the closed dialog is deleted, so closing destroys it rather
        // than hiding it.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, kWaitMs);
    } else {
        // Nothing newer: nothing shows, and no dialog was ever built.
        QVERIFY(!UpdateWidget::startDialog());
        // No UpdateWidget exists among the top-level windows either.
        for (QWidget* window : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<UpdateWidget*>(window));
    }
    QVERIFY(!UpdateWidget::startDialog());
    // Nothing ran modally and no installer was started in any row.
    QVERIFY(catcher.seen().isEmpty());
    QVERIFY(m_started.isEmpty());
}

void TestUpdate::upToDate()
{
    UpdateServer server;
    server.setVersion(versionAnswer("2.0.1", "不该出现的说明", ""));
    RestRequest::setHost(server.host());
    setInstalled(QStringLiteral("2.0.1"));
    UpdateManager* m = manager();
    // Installed and offered versions are equal, so checked() reports nothing newer.
    QVERIFY(!m->checked());

    UpdateWidget dialog;
    // Shown twice, as the tray's dialog is: the paragraphs do not pile up.
    dialog.prepare(false);
    dialog.prepare(false);
    QCOMPARE(dialog.presentation(), UpdateWidget::UpToDate);
    QCOMPARE(child<QTextEdit>(&dialog, "edt_summary")->toPlainText(),
             QStringLiteral("你的桌面客户端已经是最新的版本！\n当前的版本号：2.0.1"));
    dialog.show();
    QVERIFY(child<QPushButton>(&dialog, "btn_ok")->isVisible());
    QVERIFY(!child<QPushButton>(&dialog, "btn_download")->isVisible());
    QVERIFY(!child<QPushButton>(&dialog, "btn_cancel")->isVisible());
    QVERIFY(!child<QProgressBar>(&dialog, "progressBar")->isVisible());
    // In the up-to-date state, OK hides the dialog.
    QTest::mouseClick(child<QPushButton>(&dialog, "btn_ok"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
}

// Three answers plus a dropped connection; every outcome except "newer" shows the up-to-date text
// with the installed version.
void TestUpdate::trayCheck_data()
{
    QTest::addColumn<QString>("offered"); // null: the server closes without an answer
    QTest::addColumn<int>("presentation");
    QTest::addColumn<QString>("summary");

    // A failed request leaves the record empty, so the installed version is shown.
    const QString upToDate =
        QStringLiteral("你的桌面客户端已经是最新的版本！\n当前的版本号：2.0.1");
    QTest::newRow("newer") << "2.0.2" << int(UpdateWidget::UpdateAvailable)
                           << QStringLiteral("新版本说明");
    QTest::newRow("same") << "2.0.1" << int(UpdateWidget::UpToDate) << upToDate;
    QTest::newRow("older") << "2.0.0" << int(UpdateWidget::UpToDate) << upToDate;
    // A null offer makes trayCheck destroy the server while the request is held.
    QTest::newRow("server closes") << QString() << int(UpdateWidget::UpToDate) << upToDate;
}

// The tray's dialog waits for a held check without blocking the event loop, shows modally when the
// answer comes, and asks again on the next click after closing.
void TestUpdate::trayCheck()
{
    QFETCH(QString, offered);
    QFETCH(int, presentation);
    QFETCH(QString, summary);

    // Kept in a unique_ptr so the "server closes" row can destroy it in mid-request.
    auto held = std::make_unique<HeldWebServer>();
    QVERIFY(held->listen());
    RestRequest::setHost(held->hostAndPort());
    setInstalled(QStringLiteral("2.0.1"));
    UpdateManager* m = manager();
    QSignalSpy checkedSpy(m, &UpdateManager::checkedSig);

    QWidget window;
    window.resize(600, 400);
    window.show();
    auto* dialog = new UpdateWidget(&window);
    // The ticker proves the event loop keeps turning while the check is pending; a blocking check
    // would stop the ticks.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(50);
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start();

    // Starts the check and waits for it; the dialog stays hidden until the answer arrives.
    dialog->showWhenChecked();
    QVERIFY(dialog->isWaitingForCheck());
    QVERIFY(!dialog->isVisible());
    // The server, on this thread, takes the request only while the event loop turns.
    QTRY_COMPARE_WITH_TIMEOUT(held->held(), 1, kWaitMs);
    // At least three more 50 ms ticks must pass while the request is held.
    const int before = ticks;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= before + 3, kWaitMs);
    // A second click while the check runs asks nothing new and shows nothing yet.
    dialog->showWhenChecked();
    const int later = ticks;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= later + 3, kWaitMs);
    QVERIFY(!dialog->isVisible());
    QVERIFY(checkedSpy.isEmpty());
    // Still one request after the second click, and no checkedSig yet.
    QCOMPARE(held->requestLines().size(), 1);

    if (offered.isNull())
        held.reset(); // closes the held connection unanswered
    else
        held->answerHeld(200, versionAnswer(offered, QStringLiteral("新版本说明"), ""));

    // The answer or the dropped connection ends the wait, and the dialog shows.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), kWaitMs);
    QVERIFY(!dialog->isWaitingForCheck());
    // Window-modal to its parent, and the active modal widget, as the tray's dialog is.
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(QApplication::activeModalWidget(), dialog);
    QCOMPARE(int(dialog->presentation()), presentation);
    QCOMPARE(child<QTextEdit>(dialog, "edt_summary")->toPlainText(), summary);
    const bool offeredNow = presentation == UpdateWidget::UpdateAvailable;
    QCOMPARE(child<QPushButton>(dialog, "btn_download")->isVisible(), offeredNow);
    QCOMPARE(child<QPushButton>(dialog, "btn_ok")->isVisible(), !offeredNow);
    QCOMPARE(checkedSpy.size(), 1);
    QCOMPARE(checkedSpy.at(0).at(0).toBool(), offeredNow);
    // When the server is still alive, the first check made no further request.
    if (held)
        QCOMPARE(held->requestLines().size(), 1);
    // The tray's dialog is reused: closed, the next click asks again.
    QTest::mouseClick(child<QPushButton>(dialog, offeredNow ? "btn_cancel" : "btn_ok"),
                      Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    // The "server closes" row stops here, because no server is left to ask again.
    if (!held)
        return;
    // After closing, the next click starts a fresh check: a second request, answered the same way.
    dialog->showWhenChecked();
    QVERIFY(dialog->isWaitingForCheck());
    QTRY_COMPARE_WITH_TIMEOUT(held->held(), 1, kWaitMs);
    QCOMPARE(held->requestLines().size(), 2);
    held->answerHeld(200, versionAnswer(offered, QStringLiteral("新版本说明"), ""));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), kWaitMs);
    QCOMPARE(int(dialog->presentation()), presentation);
    QCOMPARE(child<QTextEdit>(dialog, "edt_summary")->toPlainText(), summary);
}

// If a download already runs, the tray's dialog shows its progress at once, without a new check.
void TestUpdate::trayShowsDownloadAtOnce()
{
    const QByteArray installer = installerBytes();
    UpdateServer server;
    server.setVersion(signedAnswer("2.0.1", "新版本", sha256Hex(installer)));
    // The download is held at half, so it is still running when the dialog opens.
    server.setRoute("/apps/veziror/help/getupgrade", {200, installer, true});
    RestRequest::setHost(server.host());
    setInstalled(QStringLiteral("2.0.0"));
    UpdateManager* m = manager();
    // The start-up check is made here, blocking, before the download is started by hand.
    QVERIFY(m->checked());
    QSignalSpy done(m, &UpdateManager::downloadDoneSig);
    QVERIFY(m->startDownload());

    QWidget window;
    window.resize(600, 400);
    window.show();
    auto* dialog = new UpdateWidget(&window);
    // With a download running, showWhenChecked neither waits nor asks.
    dialog->showWhenChecked();
    // Nothing to wait for: the progress shows at once.
    QVERIFY(!dialog->isWaitingForCheck());
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->presentation(), UpdateWidget::Downloading);
    QVERIFY(child<QProgressBar>(dialog, "progressBar")->isVisible());

    // The rest of the installer arrives, the digest and signature hold, and the recording starter
    // reports success.
    server.release();
    QVERIFY(done.wait(kWaitMs));
    QCOMPARE(done.at(0).at(0).toInt(), int(UpdateManager::InstallerStarted));
    // The start-up's version request and the download: the tray asked nothing more.
    QCOMPARE(server.targets().size(), 2);
}

// digest is how the served Sha256 relates to the installer; status is what getupgrade answers.
void TestUpdate::download_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("digest"); // "match", "MATCH", "altered", "missing", "short"
    QTest::addColumn<bool>("starterResult");
    QTest::addColumn<int>("result");

    QTest::newRow("digest matches")
        << 200 << "match" << true << int(UpdateManager::InstallerStarted);
    QTest::newRow("digest in capitals")
        << 200 << "MATCH" << true << int(UpdateManager::InstallerStarted);
    QTest::newRow("installer does not start")
        << 200 << "match" << false << int(UpdateManager::StartFailed);
    QTest::newRow("digest altered")
        << 200 << "altered" << true << int(UpdateManager::DigestMismatch);
    QTest::newRow("digest missing")
        << 200 << "missing" << true << int(UpdateManager::DigestMismatch);
    // "short" drops the last two hex digits, leaving 62, which must fail like any other mismatch.
    QTest::newRow("digest truncated")
        << 200 << "short" << true << int(UpdateManager::DigestMismatch);
    QTest::newRow("server error") << 404 << "match" << true << int(UpdateManager::DownloadFailed);
}

// Downloads through the dialog's button and checks the file, progress, start, registry and the
// user's message for each outcome.
void TestUpdate::download()
{
    QFETCH(int, status);
    QFETCH(QString, digest);
    QFETCH(bool, starterResult);
    QFETCH(int, result);

    const QByteArray installer = installerBytes();
    // "match" serves the real digest, and the other rows derive theirs from it.
    QString sha = sha256Hex(installer);
    if (digest == QLatin1String("MATCH"))
        sha = sha.toUpper();
    else if (digest == QLatin1String("altered"))
        sha = sha256Hex(installer + "tampered");
    else if (digest == QLatin1String("missing"))
        sha = QString();
    else if (digest == QLatin1String("short"))
        sha.chop(2);

    UpdateServer server;
    // Signed as served: what goes wrong here happens to the file, after the signature held.
    server.setVersion(signedAnswer("2.0.1", "新版本", sha));
    // The installer is never held here, so each download runs to its end.
    server.setRoute("/apps/veziror/help/getupgrade", {status, installer, false});
    RestRequest::setHost(server.host());
    setInstalled(QStringLiteral("2.0.0"));
    // Set before manager(), whose starter reads it at the time of the call.
    m_starterResult = starterResult;
    UpdateManager* m = manager();
    // A blocking check, so the offer is recorded before the dialog is prepared.
    QVERIFY(m->checked());

    // An earlier, stale installer is replaced only by a complete download.
    const QString path = m->installerPath();
    {
        // A stale file at the installer path must survive a failed download untouched.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old installer");
    }

    UpdateWidget dialog;
    // prepare(true) shows the offer, with the download button.
    dialog.prepare(true);
    dialog.show();
    QSignalSpy header(m, &UpdateManager::downloadHeaderSig);
    QSignalSpy progress(m, &UpdateManager::downloadProgressSig);
    QSignalSpy done(m, &UpdateManager::downloadDoneSig);
    ModalCatcher catcher("MyMessageBox");
    QTest::mouseClick(child<QPushButton>(&dialog, "btn_download"), Qt::LeftButton);
    // The click switches the dialog to Downloading at once, with the button disabled and the bar
    // visible.
    QCOMPARE(dialog.presentation(), UpdateWidget::Downloading);
    QVERIFY(!child<QPushButton>(&dialog, "btn_download")->isEnabled());
    QVERIFY(child<QProgressBar>(&dialog, "progressBar")->isVisible());

    QVERIFY(done.wait(30000));
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), result);
    // The second request must be the download, carrying only appkey.
    QCOMPARE(server.targets().value(1),
             "/apps/veziror/help/getupgrade?appkey=" + kAppKey.toLatin1());

    // True when the digest held, whatever the starter returned.
    const bool verified =
        result == UpdateManager::InstallerStarted || result == UpdateManager::StartFailed;
    const QString registry =
        Registry::value(UpdateManager::versionKey, UpdateManager::versionName).toString();
    // A failed download hides the dialog without a message, starts nothing, keeps the registry,
    // and keeps the stale installer.
    if (status != 200) {
        QVERIFY(!dialog.isVisible());
        QVERIFY(catcher.seen().isEmpty());
        QVERIFY(m_started.isEmpty());
        QCOMPARE(m_quits, 0);
        QCOMPARE(registry, QStringLiteral("2.0.0"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old installer"));
        // Nor is the broken download kept.
        QVERIFY(!QFile::exists(m->partialPath()));
        return;
    }

    // The whole file arrived, with its size announced and progress up to it.
    QVERIFY(!header.isEmpty());
    QCOMPARE(header.last().at(0).toLongLong(), qint64(installer.size()));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(installer.size()));
    QCOMPARE(progress.last().at(1).toLongLong(), qint64(installer.size()));
    auto* bar = child<QProgressBar>(&dialog, "progressBar");
    // The bar counts whole KiB: about 300 KiB of installer gives a maximum of 300 after integer
    // division.
    QCOMPARE(bar->maximum(), int(installer.size() / 1024));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), installer);
    QVERIFY(!QFile::exists(m->partialPath()));

    if (verified) {
        // Started with the native path and no arguments, then the quitter runs once, and the
        // registry takes the new version.
        QCOMPARE(m_started, (QStringList{QDir::toNativeSeparators(path)}));
        QCOMPARE(m_quits, 1);
        QCOMPARE(registry, QStringLiteral("2.0.1"));
        QVERIFY(catcher.seen().isEmpty());
        QVERIFY(!dialog.isVisible());
        QCOMPARE(bar->value(), bar->maximum());
        // The installer must be executable by its owner, with no group or other permissions at
        // all.
        const QFile::Permissions perms = QFile::permissions(path);
        QVERIFY(perms & QFileDevice::ExeOwner);
        QVERIFY(
            !(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                       QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther)));
    } else {
        // Kept, not started, the user told; the installed version stays what it was.
        QVERIFY(m_started.isEmpty());
        QCOMPARE(m_quits, 0);
        QCOMPARE(registry, QStringLiteral("2.0.0"));
        // A digest mismatch shows exactly one message box, whose text names the kept file's native
        // path.
        QCOMPARE(catcher.seen(), QStringList{QStringLiteral("MyMessageBox")});
        const QString told = catcher.texts().value(0);
        QVERIFY2(told.contains(QStringLiteral("没有启动")), qPrintable(told));
        QVERIFY2(told.contains(QDir::toNativeSeparators(path)), qPrintable(told));
        // The rejected file stays but is not made executable.
        QVERIFY(!(QFile::permissions(path) & QFileDevice::ExeOwner));
        QCOMPARE(dialog.presentation(), UpdateWidget::Failed);
        QVERIFY(child<QPushButton>(&dialog, "btn_ok")->isVisible());
        QVERIFY(!child<QPushButton>(&dialog, "btn_download")->isVisible());
    }
}

// Each row serves the offer signed in a different way; only rows whose signature is right in
// content start the installer.
void TestUpdate::signedOffer_data()
{
    QTest::addColumn<QString>("signature"); // how the offer is signed
    QTest::addColumn<bool>("keySet");       // UpdateKey configured
    QTest::addColumn<int>("result");

    const int started = UpdateManager::InstallerStarted;
    const int invalid = UpdateManager::SignatureInvalid;
    QTest::newRow("signed right") << "right" << true << started;
    // The digest is served in capitals but signed lower-cased, as offerMessage does; that must be
    // accepted.
    QTest::newRow("signed over the digest in lower case") << "capital digest" << true << started;
    QTest::newRow("signature in capitals") << "capitals" << true << started;
    QTest::newRow("no signature") << "none" << true << invalid;
    QTest::newRow("empty signature") << "empty" << true << invalid;
    QTest::newRow("another key's signature") << "other key" << true << invalid;
    QTest::newRow("signature over another version") << "other version" << true << invalid;
    QTest::newRow("signature over another digest") << "other digest" << true << invalid;
    // Signing the capital digest exactly as served must fail, so the signed message always uses
    // the lowered digest.
    QTest::newRow("signature over the digest as given") << "digest as given" << true << invalid;
    QTest::newRow("signature one bit off") << "bit off" << true << invalid;
    QTest::newRow("signature not hex") << "not hex" << true << invalid;
    QTest::newRow("signature one digit short") << "short" << true << invalid;
    QTest::newRow("signature with a blank") << "blank" << true << invalid;
    QTest::newRow("no UpdateKey") << "right" << false << int(UpdateManager::NoUpdateKey);
}

// Signature checks happen after the offer is shown and before anything is downloaded; a refusal
// must leave no request, file or start behind.
void TestUpdate::signedOffer()
{
    QFETCH(QString, signature);
    QFETCH(bool, keySet);
    QFETCH(int, result);

    const QByteArray installer = installerBytes();
    const QString version = QStringLiteral("2.0.1");
    QString sha = sha256Hex(installer);
    // These two rows serve the digest in capitals.
    if (signature == QLatin1String("capital digest") ||
        signature == QLatin1String("digest as given"))
        sha = sha.toUpper();
    const QString right = m_key.sign(offerMessage(version, sha));
    // Each row below alters the right signature or signs something else. "bit off" swaps the hex
    // digit at index 5 between '0' and '1' (any other digit becomes '0'), "not hex" puts 'g'
    // there, "short" drops the last digit, and "blank" appends a space.
    QString served = right;
    if (signature == QLatin1String("capitals"))
        served = right.toUpper();
    else if (signature == QLatin1String("none"))
        served = QString();
    else if (signature == QLatin1String("empty"))
        served = QLatin1String("");
    else if (signature == QLatin1String("other key"))
        served = m_otherKey.sign(offerMessage(version, sha));
    else if (signature == QLatin1String("other version"))
        served = m_key.sign(offerMessage(QStringLiteral("2.0.2"), sha));
    else if (signature == QLatin1String("other digest"))
        served = m_key.sign(offerMessage(version, sha256Hex(installer + "other")));
    else if (signature == QLatin1String("digest as given"))
        served = m_key.sign("veredod-update\n" + version.toUtf8() + "\n" + sha.toLatin1() + "\n");
    else if (signature == QLatin1String("bit off"))
        served[5] = served.at(5) == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    else if (signature == QLatin1String("not hex"))
        served[5] = QLatin1Char('g');
    else if (signature == QLatin1String("short"))
        served.chop(1);
    else if (signature == QLatin1String("blank"))
        served += QLatin1Char(' ');
    // The key is cleared after signing, since init() configured m_key.
    if (!keySet)
        setUpdateKey(QString());

    const QString summary = QStringLiteral("新增时钟皮肤");
    UpdateServer server;
    // Served with whatever signature the row built; a null one leaves the Signature key out.
    server.setVersion(versionAnswer(version, summary, sha, served));
    server.setRoute("/apps/veziror/help/getupgrade", {200, installer, false});
    RestRequest::setHost(server.host());
    setInstalled(QStringLiteral("2.0.0"));
    UpdateManager* m = manager();
    // Offered whatever the signature: the user sees what is on offer.
    QVERIFY(m->checked());

    UpdateWidget dialog;
    dialog.prepare(true);
    dialog.show();
    QCOMPARE(dialog.presentation(), UpdateWidget::UpdateAvailable);
    QCOMPARE(child<QTextEdit>(&dialog, "edt_summary")->toPlainText(), summary);
    QVERIFY(child<QLabel>(&dialog, "lbl_state")->text().contains(version));
    QVERIFY(child<QPushButton>(&dialog, "btn_download")->isVisible());

    QSignalSpy done(m, &UpdateManager::downloadDoneSig);
    ModalCatcher catcher("MyMessageBox");
    QTest::mouseClick(child<QPushButton>(&dialog, "btn_download"), Qt::LeftButton);
    // The refusal and the completed download both end with a single downloadDoneSig.
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kWaitMs);
    QCOMPARE(done.at(0).at(0).toInt(), result);
    const QString registry =
        Registry::value(UpdateManager::versionKey, UpdateManager::versionName).toString();

    // Success: started once with the installer path, quit once, registry updated, installer
    // executable, no message box.
    if (result == UpdateManager::InstallerStarted) {
        QCOMPARE(m_started, QStringList{QDir::toNativeSeparators(m->installerPath())});
        QCOMPARE(m_quits, 1);
        QCOMPARE(registry, version);
        QVERIFY(QFile::permissions(m->installerPath()) & QFileDevice::ExeOwner);
        QVERIFY(catcher.seen().isEmpty());
        return;
    }
    // Refused before the download: nothing asked for, nothing on disk, the user told.
    QCOMPARE(server.targets(),
             QList<QByteArray>{"/apps/veziror/help/version?appkey=" + kAppKey.toLatin1()});
    QVERIFY(!m->isDownloading());
    QVERIFY(m_started.isEmpty());
    QCOMPARE(m_quits, 0);
    QCOMPARE(registry, QStringLiteral("2.0.0"));
    // Refused before any download: the data root holds no file at all.
    QCOMPARE(filesUnder(AppPaths::dataRoot()), QStringList());
    const QString told = result == UpdateManager::NoUpdateKey
                             ? QStringLiteral("未配置升级公钥，无法验证升级包。")
                             : QStringLiteral("升级包签名无法验证，已停止升级。");
    QCOMPARE(catcher.seen(), QStringList{QStringLiteral("MyMessageBox")});
    QCOMPARE(catcher.texts(), QStringList{told});
    // The dialog shows the refusal in its state label, keeps the summary, and offers only OK.
    QCOMPARE(dialog.presentation(), UpdateWidget::Refused);
    QCOMPARE(child<QLabel>(&dialog, "lbl_state")->text(), told);
    QCOMPARE(child<QTextEdit>(&dialog, "edt_summary")->toPlainText(), summary);
    QVERIFY(child<QPushButton>(&dialog, "btn_ok")->isVisible());
    QVERIFY(!child<QPushButton>(&dialog, "btn_download")->isVisible());
    QVERIFY(!child<QProgressBar>(&dialog, "progressBar")->isVisible());
}

// Tests the verifier directly on a fixed message: version 2.0.1 and a digest of 64 'a' digits.
void TestUpdate::verify_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("verified");

    const QString key = m_key.publicHex();
    // Signed once with m_key and shared by every row; only the key or the signature changes per
    // row.
    const QString signature = m_key.sign(offerMessage("2.0.1", QString(64, QLatin1Char('a'))));
    QTest::newRow("good") << key << signature << true;
    QTest::newRow("key in capitals") << key.toUpper() << signature << true;
    QTest::newRow("empty key") << QString() << signature << false;
    QTest::newRow("key one digit short") << key.left(63) << signature << false;
    QTest::newRow("key one digit long") << key + QLatin1Char('0') << signature << false;
    QTest::newRow("key not hex") << QString(key).replace(0, 1, QLatin1Char('x')) << signature
                                 << false;
    // Two blanks around 62 digits give 64 characters, so only the form is wrong, not the length,
    // and no trimming is done.
    QTest::newRow("key with blanks")
        << QLatin1Char(' ') + key.left(62) + QLatin1Char(' ') << signature << false;
    QTest::newRow("another key") << m_otherKey.publicHex() << signature << false;
    QTest::newRow("empty signature") << key << QString() << false;
    QTest::newRow("signature one digit long") << key << signature + QLatin1Char('0') << false;
    // 128 zeros are well-formed hex of the right length but not a valid signature.
    QTest::newRow("signature of zeros") << key << QString(128, QLatin1Char('0')) << false;
}

void TestUpdate::verify()
{
    // The verifier alone, for what the offer table does not reach: the key's form.
    QFETCH(QString, key);
    QFETCH(QString, signature);
    QFETCH(bool, verified);
    // The offer table cannot reach malformed keys, since ServiceSettings carries the key it passes
    // in.
    QCOMPARE(UpdateSignature::verify(key, QStringLiteral("2.0.1"), QString(64, QLatin1Char('a')),
                                     signature),
             verified);
}

void TestUpdate::screenshots()
{
    // The dialog as it looks when offered and while downloading; VEREDOD_SHOTS names a folder
    // to keep the pictures in.
    const QByteArray installer = installerBytes();
    // A long signed summary with several lines gives a realistic picture.
    UpdateServer server;
    server.setVersion(signedAnswer("2.0.1",
                                   QStringLiteral("卡沃珀岚桌面版 2.0.1 更新内容：\n"
                                                  "1. 新增时钟皮肤，整点照片切换更流畅；\n"
                                                  "2. 聊天窗口支持更多表情；\n"
                                                  "3. 修复了网络断开后无法自动重连的问题。"),
                                   sha256Hex(installer)));
    // The held download keeps the dialog half way, so a picture can be taken while it downloads.
    server.setRoute("/apps/veziror/help/getupgrade", {200, installer, true});
    RestRequest::setHost(server.host());
    setInstalled(QStringLiteral("2.0.0"));
    UpdateManager* m = manager();
    QVERIFY(m->checked());

    UpdateWidget dialog;
    dialog.prepare(true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Empty or unset means the pictures are checked but not saved.
    const QString dir = qEnvironmentVariable("VEREDOD_SHOTS");
    auto shoot = [&](const QString& name) {
        QTest::qWait(200); // let the window system draw it
        QImage image;
        // On X11 the picture is taken from the screen at the dialog's position; elsewhere the
        // widget renders itself.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            image = dialog.screen()
                        ->grabWindow(0, dialog.x(), dialog.y(), dialog.width(), dialog.height())
                        .toImage();
        else
            image = dialog.grab().toImage();
        // The picture must match the dialog's size, and a pixel near the top must differ from one
        // near the bottom, or the picture is taken as blank.
        QCOMPARE(image.size(), dialog.size());
        // The title bar is drawn (not a blank picture).
        QVERIFY(image.pixelColor(dialog.width() / 2, 10) !=
                image.pixelColor(dialog.width() / 2, dialog.height() - 5));
        // Creates the folder if needed; a failed save fails the test.
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(image.save(dir + QLatin1Char('/') + name));
        }
    };
    shoot(QStringLiteral("update-available.png"));

    QSignalSpy done(m, &UpdateManager::downloadDoneSig);
    QTest::mouseClick(child<QPushButton>(&dialog, "btn_download"), Qt::LeftButton);
    auto* bar = child<QProgressBar>(&dialog, "progressBar");
    // Half the file arrives, then the server holds the rest.
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0 && bar->value() >= bar->maximum() / 2 - 16, 20000);
    QCOMPARE(dialog.presentation(), UpdateWidget::Downloading);
    shoot(QStringLiteral("update-downloading.png"));

    // Lets the rest arrive, so the download ends with the installer started by the recording
    // starter.
    server.release();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.at(0).at(0).toInt(), int(UpdateManager::InstallerStarted));
}

// Creates the QApplication the widget tests need and runs every slot of TestUpdate.
QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
