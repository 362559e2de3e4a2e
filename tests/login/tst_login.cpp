/*
 * Drives the sign-in form through QTest against a locally started service and checks what it
 * preselects, sends, shows and writes to disk. initTestCase runs once: it starts a secret service
 * without a keyring and the service process, renames the seeded account demo5 and points
 * RestRequest at the service. Around each test, init gives a fresh IsolatedHome, reset singletons
 * and a catcher that closes and records message boxes, and cleanup waits for web and keyring work
 * before tearing these down in reverse. Tests seed remembered users through LoginFixture, act by
 * clicks and keystrokes, and wait on loginSignal, whose first argument is the outcome. Tests that
 * swap the host for a scripted, refused or held server put the real one back with a scope guard.
 */
#include "apppaths.h"
#include "clientsession.h"
#include "config.h"
#include "credentialstore.h"
#include "desktop.h"
#include "heldwebserver.h"
#include "isolatedhome.h"
#include "login.h"
#include "loginfixture.h"
#include "logininfo.h"
#include "modalcatcher.h"
#include "mymessagebox.h"
#include "refusedport.h"
#include "registry.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "scriptedserver.h"
#include "secretservice.h"
#include "secretstore.h"
#include "serviceprocess.h"
#include "servicesettings.h"
#include "testsession.h"
#include "userinfo.h"
#include "webtask.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

namespace {

// The hash the service accepts for the seeded account demo; the passwordHash rows check that
// CredentialStore::passwordHash produces this same text for "demo123".
const QString kDemoHash = QStringLiteral("62cc2d8b4bf2d8728120d052163a77df"); // "demo123"
// The text of the box shown for a rejected sign-in; tests expect it as the title "系统提示" joined to
// this by '|', the form ModalCatcher records.
const QString kWrongText = QStringLiteral("用户名或密码错误！");
// A bound for waiting on an answer, never a timing check: the sign-in answers after the
// form's pause and the web request, on their own time.
constexpr int kWaitMs = 30000;
// The seeded account "demo5" is renamed to this, so that a real sign-in carries a name
// that would leave UserData if it became a path as it stands.
const QString kEscapingName = QStringLiteral("../x");

// Looks a form's child up by object name; qFatal stops the whole run when it is missing, so a
// renamed widget fails loudly instead of crashing on a null pointer later.
template <typename T> T* child(QWidget* form, const char* name)
{
    T* widget = form->findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no child %s", name);
    return widget;
}

// Permission bits of a path as an octal number, setuid, setgid and sticky included, so a file at
// 0600 gives 0600; -1 when stat fails, which never equals an expected mode, so a missing file
// fails the comparison too.
int modeOf(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

} // namespace

// The sign-in form against the local service: remembered users, the stored hash, the check
// boxes, automatic sign-in and what lands on disk. The session bus is the test's own and has
// no keyring on it, as on a bare X session: kept passwords stay in info.ini.
class TestLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs initTestCase once, then init and cleanup around every test function, and once per
    // row for functions with a _data companion.
    void initTestCase();
    void init();
    void cleanup();

    void passwordHash_data();
    void passwordHash();
    void folderName_data();
    void folderName();

    void listsSavedUsers();
    void latestUserPreselected_data();
    void latestUserPreselected();
    void storedHashOrTypedPassword_data();
    void storedHashOrTypedPassword();
    void otherNameDropsStoredHash();
    void signOutClearsTypedPassword_data();
    void signOutClearsTypedPassword();
    void checkBoxRules();
    void wrongPasswordShowsMessageAndSavesNothing();
    void brokenServiceIsNotWrongPassword_data();
    void brokenServiceIsNotWrongPassword();
    void signOutDuringTheWebSignInFreesTheForm();
    void repeatedTriggerSignsInOnce_data();
    void repeatedTriggerSignsInOnce();
    void pauseRunsNoEventLoopOfItsOwn();
    void savedCredentials_data();
    void savedCredentials();
    void unsafeNameStaysInsideUserData();
    void withoutKeyringTheFileKeepsTheSecret();
    void autoSignInOnShow_data();
    void autoSignInOnShow();
    void linksOpenSitePages_data();
    void linksOpenSitePages();

private:
    // Writes and checks a user folder; a failed QVERIFY inside this helper returns only from the
    // helper, so the calling test goes on but is already marked failed.
    void writeUser(const QString& folder, const QString& name, bool autoSave, bool autoLogin,
                   const QString& pwd);
    void writeAutoLogin(bool on);
    QString freshToken();
    static void setChecks(Login* form, bool autoLogin, bool autoSave);
    static void typeCredentials(Login* form, const QString& name, const QString& password);

    // Started once for the whole run and kept alive so every form finds a session bus whose secret
    // service has no keyring.
    std::unique_ptr<SecretService> m_noKeyring;
    // The service every sign-in goes to unless a test swaps the host; its database is edited once
    // in initTestCase.
    QScopedPointer<ServiceProcess> m_service;
    // Replaced in init and dropped last in cleanup, so each test starts with empty UserData,
    // config and registry files.
    QScopedPointer<IsolatedHome> m_home;
    // Every message box is closed and remembered as "title|text", so a test can say which
    // boxes it expects and a stray one never hangs the run.
    QScopedPointer<ModalCatcher> m_boxes;
    // Boxes recorded by m_boxes in the order they appeared; cleared in init.
    QStringList m_shown;
    // URLs the form asked to open, recorded by the opener installed in initTestCase instead of
    // starting a browser.
    QStringList m_opened;
};

void TestLogin::initTestCase()
{
    // Without this service running no form can ask a keyring anything; a failed start ends the
    // whole run here with its error text.
    m_noKeyring = std::make_unique<SecretService>(SecretService::Keyring::Absent);
    QString error;
    QVERIFY2(m_noKeyring->start(&error), qPrintable(error));

    m_service.reset(new ServiceProcess);
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    const QString db = m_service->databasePath();

    {
        // A named connection of its own, so it can be removed by that name after the block; the
        // busy timeout makes the update wait up to 10000 ms for a lock held elsewhere instead of
        // failing at once.
        QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "rename");
        sql.setDatabaseName(db);
        sql.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        QVERIFY(sql.open());
        QSqlQuery q(sql);
        q.prepare(QStringLiteral("UPDATE users SET name = ? WHERE name = 'demo5'"));
        q.addBindValue(kEscapingName);
        QVERIFY(q.exec());
        // Exactly one row must change: zero would mean the seeded account is absent and the tests
        // that sign in as kEscapingName would fail for the wrong reason.
        QCOMPARE(q.numRowsAffected(), 1);
    }
    // Runs after the block has destroyed the QSqlDatabase and QSqlQuery, as Qt needs for removing
    // a connection no object still uses.
    QSqlDatabase::removeDatabase(QStringLiteral("rename"));

    RestRequest::setHost(m_service->host());
    const QString key = ServiceSettings::defaults().appKey;
    setApplicationKey(key);
    // Every link the form opens lands in m_opened and reports success.
    Desktop::setUrlOpener([this](const QUrl& url) {
        m_opened.append(url.toString());
        return true;
    });
}

void TestLogin::init()
{
    // A fresh home for each test; an invalid one fails init, and QTest then skips the test
    // function.
    m_home.reset(new IsolatedHome);
    QVERIFY(m_home->isValid());
    TestSession::resetSingletons();
    m_opened.clear();
    m_shown.clear();
    // Only windows of class MyMessageBox are caught; a box without messageLabel is recorded with
    // an empty text after the '|'.
    m_boxes.reset(new ModalCatcher("MyMessageBox", [this](QWidget* box) {
        auto* label = box->findChild<QLabel*>(QStringLiteral("messageLabel"));
        m_shown.append(box->windowTitle() + QLatin1Char('|') + (label ? label->text() : QString()));
    }));
}

void TestLogin::cleanup()
{
    // The catcher goes first so no box recorded during teardown reaches m_shown of a finished
    // test.
    m_boxes.reset();
    // A web sign-in whose form has gone ends on its worker, a keyring request on the event
    // loop; nothing of them outlives the test.
    WebTask::waitForIdle();
    // Waits until no keyring request is left, so none writes into the home deleted below.
    QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);
    TestSession::resetSingletons();
    m_home.reset();
}

void TestLogin::writeUser(const QString& folder, const QString& name, bool autoSave, bool autoLogin,
                          const QString& pwd)
{
    QVERIFY(LoginFixture::writeSavedUser(folder, name, autoSave, autoLogin, pwd));
}

void TestLogin::writeAutoLogin(bool on)
{
    // Written to the file when ini goes out of scope at the end of this method, before the form
    // reads it.
    QSettings ini(AppPaths::configFile(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("/Config/AutoLogin"), on);
    ini.setValue(QStringLiteral("/Config/AutoRun"), false);
    ini.setValue(QStringLiteral("/Config/Keys"), QStringLiteral("ctrl+alt+h"));
}

// A valid authentication token from a sign-in made outside the form.
QString TestLogin::freshToken()
{
    // Signs in straight through RequestManager, bypassing the form, then empties UserInfo but
    // keeps the token, so the form later sees nobody signed in yet holds a token the service
    // issued; an empty return means the sign-in failed.
    RequestManager manager;
    if (!manager.login(QStringLiteral("demo"), kDemoHash, applicationKey(), UserInfo::instance()))
        return QString();
    const QString token = UserInfo::instance()->authToken();
    UserInfo::instance()->clear();
    return token;
}

void TestLogin::signOutClearsTypedPassword_data()
{
    // remembered seeds demo with its hash; typed is text typed over the field before
    // clearPassword, empty meaning nothing typed.
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<QString>("typed");
    QTest::newRow("typed over a remembered hash") << true << "secret1";
    QTest::newRow("remembered hash untouched") << true << "";
    QTest::newRow("typed, nothing remembered") << false << "secret1";
}

void TestLogin::signOutClearsTypedPassword()
{
    QFETCH(bool, remembered);
    QFETCH(QString, typed);
    writeUser(QStringLiteral("demo"), QStringLiteral("demo"), remembered, false,
              remembered ? kDemoHash : QString());
    QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("latestuser"), "demo"));
    Login form;
    auto* pwd = child<QLineEdit>(&form, "edt_pwd");
    if (!typed.isEmpty()) {
        pwd->selectAll();
        QTest::keyClicks(pwd, typed);
    }

    // After this the form answers with the stored hash only when one was remembered: typed over a
    // remembered hash gives the placeholder back and a true sign-in, typed with nothing remembered
    // gives an empty field and false.
    form.clearPassword();
    // The name stays; the next person gets no typed password, a remembered one comes back.
    QCOMPARE(child<QComboBox>(&form, "cmb_user")->currentText(), QStringLiteral("demo"));
    QCOMPARE(pwd->text(), remembered ? Login::kPlaceholder : QString());
    QSignalSpy spy(&form, &Login::loginSignal);
    QTest::mouseClick(child<QPushButton>(&form, "btn_login"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kWaitMs);
    QCOMPARE(spy.at(0).at(0).toBool(), remembered);
}

void TestLogin::setChecks(Login* form, bool autoLogin, bool autoSave)
{
    auto* save = child<QCheckBox>(form, "chk_save");
    auto* autoBox = child<QCheckBox>(form, "chk_auto");
    // The auto box is read after the save click, so any state that click carried over is seen; for
    // example, wanting both off from both on, one click on save clears both and the auto box is
    // left alone.
    if (save->isChecked() != autoSave)
        QTest::mouseClick(save, Qt::LeftButton);
    if (autoBox->isChecked() != autoLogin)
        QTest::mouseClick(autoBox, Qt::LeftButton);
}

void TestLogin::typeCredentials(Login* form, const QString& name, const QString& password)
{
    // The name is typed into the combo box's editor after clearing it, so a preselected name is
    // replaced, not extended.
    QLineEdit* nameEdit = child<QComboBox>(form, "cmb_user")->lineEdit();
    nameEdit->clear();
    QTest::keyClicks(nameEdit, name);
    auto* pwd = child<QLineEdit>(form, "edt_pwd");
    // Selecting first makes the typed password replace whatever the field held, placeholder
    // included.
    pwd->selectAll();
    QTest::keyClicks(pwd, password);
}

void TestLogin::passwordHash_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("hash");
    QTest::newRow("empty") << ""
                           << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("abc") << "abc"
                         << "900150983cd24fb0d6963f7d28e17f72";
    QTest::newRow("demo password") << "demo123" << kDemoHash;
    QTest::newRow("UTF-8 bytes") << QStringLiteral("密码") << "a8105204604a0b11e916f3879aae3b0b";
}

void TestLogin::passwordHash()
{
    QFETCH(QString, password);
    QFETCH(QString, hash);
    // The hash is compared as lowercase hex text, the form info.ini keeps under /info/PWD.
    QCOMPARE(CredentialStore::passwordHash(password), hash);
}

void TestLogin::folderName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "demo"
                           << "demo";
    QTest::newRow("Chinese") << QStringLiteral("张三") << QStringLiteral("张三");
    QTest::newRow("inner dot") << "a.b"
                               << "a.b";
    QTest::newRow("parent") << ".."
                            << "%2E%2E";
    QTest::newRow("current") << "."
                             << "%2E";
    QTest::newRow("escaping") << "../x"
                              << "%2E%2E%2Fx";
    QTest::newRow("absolute") << "/etc"
                              << "%2Fetc";
    QTest::newRow("backslash") << "a\\b"
                               << "a%5Cb";
    // Names with '%' are encoded too, so no plain name can take an encoded one's folder.
    QTest::newRow("looks encoded") << "%2E%2E"
                                   << "%252E%252E";
    QTest::newRow("percent") << "100%"
                             << "100%25";
}

void TestLogin::folderName()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    // The folder a name maps to: names of only dots, and names with '/', '\\' or '%', are
    // percent-encoded, while Chinese text and an inner dot stay as they are.
    QCOMPARE(CredentialStore::folderName(name), folder);
    // Whatever the name, the path must have the root as its parent after cleanPath: "../x" gives
    // /r/UserData/%2E%2E%2Fx, whose parent is /r/UserData, not /r.
    const CredentialStore store(QStringLiteral("/r/UserData"));
    QCOMPARE(QFileInfo(QDir::cleanPath(store.folderPath(name))).path(),
             QStringLiteral("/r/UserData"));
}

void TestLogin::listsSavedUsers()
{
    writeUser(QStringLiteral("demo"), QStringLiteral("demo"), true, false, kDemoHash);
    // The folder already holds the encoded name, as folderName would give it, so the list shows
    // the decoded name read from the file.
    writeUser(QStringLiteral("%2E%2E%2Fx"), kEscapingName, false, false, QString());
    // A folder named differently from its user: the list must show alice, not folder.
    writeUser(QStringLiteral("folder"), QStringLiteral("alice"), false, false, QString());
    // A user folder without info.ini, which becomes the empty first entry.
    QVERIFY(QDir().mkpath(AppPaths::userDataDir() + QStringLiteral("/noinfo")));

    Login form;
    auto* names = child<QComboBox>(&form, "cmb_user");
    QStringList items;
    for (int i = 0; i < names->count(); ++i)
        items << names->itemText(i);
    // Sorted by the names inside info.ini; a folder without one is an empty entry.
    QCOMPARE(items, QStringList({QString(), kEscapingName, QStringLiteral("alice"),
                                 QStringLiteral("demo")}));
    // No latestuser was set, so nothing is selected and no stored password is offered.
    QCOMPARE(names->currentIndex(), -1);
    QVERIFY(child<QLineEdit>(&form, "edt_pwd")->text().isEmpty());
}

void TestLogin::latestUserPreselected_data()
{
    QTest::addColumn<QVariant>("latest");
    QTest::addColumn<QString>("selected");
    QTest::newRow("exact") << QVariant(QStringLiteral("demo")) << "demo";
    // The match with latestuser is exact and case-sensitive: "Demo" and the prefix "dem" select
    // nothing.
    QTest::newRow("other case") << QVariant(QStringLiteral("Demo")) << "";
    QTest::newRow("prefix") << QVariant(QStringLiteral("dem")) << "";
    QTest::newRow("missing") << QVariant() << "";
}

void TestLogin::latestUserPreselected()
{
    QFETCH(QVariant, latest);
    QFETCH(QString, selected);
    writeUser(QStringLiteral("demo"), QStringLiteral("demo"), true, false, kDemoHash);
    writeUser(QStringLiteral("demo2"), QStringLiteral("demo2"), false, false, QString());
    if (latest.isValid())
        QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("latestuser"), latest));

    Login form;
    QCOMPARE(child<QComboBox>(&form, "cmb_user")->currentText(), selected);
    // Only a selected remembered user brings its stored password.
    QCOMPARE(child<QLineEdit>(&form, "edt_pwd")->text(),
             selected.isEmpty() ? QString() : Login::kPlaceholder);
    // Selecting a remembered user also restores its keep-password box.
    QCOMPARE(child<QCheckBox>(&form, "chk_save")->isChecked(), !selected.isEmpty());
}

void TestLogin::storedHashOrTypedPassword_data()
{
    // storedHash is written to info.ini; replace chooses between typing over the placeholder and
    // appending to it; ok is the expected outcome.
    QTest::addColumn<QString>("storedHash");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::newRow("stored hash, nothing typed") << kDemoHash << false << "" << true;
    // A hash the service rejects, replaced by typing the right password, so the typed text is
    // hashed and sent instead.
    QTest::newRow("typed password replaces a stale hash")
        << "149603e6c03516362a8da23f624db945" << true << "demo123" << true;
    // Appending one character leaves text that is no longer the placeholder, so the field is
    // treated as typed and its whole text hashed, which the service rejects.
    QTest::newRow("one typed character discards the hash") << kDemoHash << false << "1" << false;
    QTest::newRow("typed 000000 is hashed, not stood in for")
        << kDemoHash << true << "000000" << false;
}

void TestLogin::storedHashOrTypedPassword()
{
    QFETCH(QString, storedHash);
    QFETCH(bool, replace);
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    writeUser(QStringLiteral("demo"), QStringLiteral("demo"), true, false, storedHash);
    QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("latestuser"), "demo"));

    Login form;
    QSignalSpy spy(&form, &Login::loginSignal);
    auto* pwd = child<QLineEdit>(&form, "edt_pwd");
    QCOMPARE(pwd->text(), Login::kPlaceholder);
    if (replace)
        pwd->selectAll();
    else
        pwd->end(false);
    QTest::keyClicks(pwd, typed);

    QTest::mouseClick(child<QPushButton>(&form, "btn_login"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kWaitMs);
    QCOMPARE(spy.at(0).at(0).toBool(), ok);
    // userid stays -1 after a failed sign-in and is set by a successful one.
    QCOMPARE(UserInfo::instance()->userid() != -1, ok);
    // A retry wait because the box can appear after the signal.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_shown, ok ? QStringList() : QStringList{QStringLiteral("系统提示|") + kWrongText},
        kWaitMs);
}

void TestLogin::otherNameDropsStoredHash()
{
    writeUser(QStringLiteral("demo"), QStringLiteral("demo"), true, false, kDemoHash);
    QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("latestuser"), "demo"));
    Login form;
    QLineEdit* nameEdit = child<QComboBox>(&form, "cmb_user")->lineEdit();
    auto* pwd = child<QLineEdit>(&form, "edt_pwd");
    QCOMPARE(pwd->text(), Login::kPlaceholder);

    // demo's hash must never travel with the name demo2.
    QTest::keyClick(nameEdit, Qt::Key_2);
    QCOMPARE(nameEdit->text(), QStringLiteral("demo2"));
    QVERIFY(pwd->text().isEmpty());
    // Back to the remembered name, the stored hash is offered again.
    QTest::keyClick(nameEdit, Qt::Key_Backspace);
    QCOMPARE(pwd->text(), Login::kPlaceholder);

    // Typed text survives a change of name.
    pwd->selectAll();
    QTest::keyClicks(pwd, QStringLiteral("demo123"));
    // A changed name clears only the placeholder; a password the user typed stays.
    QTest::keyClick(nameEdit, Qt::Key_2);
    QCOMPARE(pwd->text(), QStringLiteral("demo123"));
}

void TestLogin::checkBoxRules()
{
    Login form;
    auto* autoBox = child<QCheckBox>(&form, "chk_auto");
    auto* save = child<QCheckBox>(&form, "chk_save");
    auto state = [&] { return QPair<bool, bool>(autoBox->isChecked(), save->isChecked()); };
    // No users were written, so both boxes start unchecked.
    QCOMPARE(state(), qMakePair(false, false));
    QTest::mouseClick(autoBox, Qt::LeftButton); // on: also keeps the password
    QCOMPARE(state(), qMakePair(true, true));
    QTest::mouseClick(save, Qt::LeftButton); // off: no automatic sign-in either
    QCOMPARE(state(), qMakePair(false, false));
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(state(), qMakePair(false, true));
    QTest::mouseClick(autoBox, Qt::LeftButton);
    // Turning automatic sign-in on and off again leaves keep-password on: only switching
    // keep-password off pulls the other box down.
    QTest::mouseClick(autoBox, Qt::LeftButton);
    QCOMPARE(state(), qMakePair(false, true));
}

void TestLogin::wrongPasswordShowsMessageAndSavesNothing()
{
    Login form;
    QSignalSpy spy(&form, &Login::loginSignal);
    typeCredentials(&form, QStringLiteral("demo"), QStringLiteral("nope"));
    // Both boxes on, so a successful sign-in would have written user data, config and registry
    // values; the checks below show a failed one writes none of them.
    setChecks(&form, true, true);
    auto* button = child<QPushButton>(&form, "btn_login");
    QTest::mouseClick(button, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kWaitMs);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    QTRY_COMPARE_WITH_TIMEOUT(m_shown, QStringList{QStringLiteral("系统提示|") + kWrongText},
                              kWaitMs);
    // Once the button is enabled again the attempt is over; the count still being 1 shows no
    // second answer came.
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), kWaitMs);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(UserInfo::instance()->userid(), qint64(-1));
    QVERIFY(QDir(AppPaths::userDataDir())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .isEmpty());
    QVERIFY(!QFile::exists(AppPaths::configFile()));
    QVERIFY(!Registry::contains(Registry::kalvoKey, QStringLiteral("latestuser")));
    QVERIFY(!Registry::contains(Registry::kalvoKey, QStringLiteral("authtoken")));
}

void TestLogin::brokenServiceIsNotWrongPassword_data()
{
    using F = RequestManager::Failure;
    // A non-empty answer is queued on the scripted server, which replies with it to the sign-in
    // request.
    QTest::addColumn<QByteArray>("answer"); // empty: nobody listens
    QTest::addColumn<RequestManager::Failure>("failure");
    // The form gets RefusedPort's host, where a connection is refused.
    QTest::newRow("nobody listens") << QByteArray() << F::Unreachable;
    // A redirect is counted as an HTTP status failure, not followed to a page that might look like
    // an answer.
    QTest::newRow("redirect") << QByteArray("HTTP/1.1 302 Found\r\nLocation: /\r\n\r\n")
                              << F::HttpStatus;
    // A 200 reply whose body holds an error is a bad answer, not a rejected password.
    QTest::newRow("error sent with 200")
        << ScriptedServer::jsonAnswer("{\"error\":\"internal_error\"}") << F::BadAnswer;
}

// A service that cannot be reached or answers nonsense says so; the password may be right.
void TestLogin::brokenServiceIsNotWrongPassword()
{
    QFETCH(QByteArray, answer);
    QFETCH(RequestManager::Failure, failure);
    ScriptedServer server;
    RefusedPort refused;
    if (!answer.isEmpty())
        server.enqueue(answer);
    RestRequest::setHost(answer.isEmpty() ? refused.host() : server.host());
    // Puts the real service back however the test ends, including an early return from a failed
    // check.
    const auto restore = qScopeGuard([this] { RestRequest::setHost(m_service->host()); });

    // The session is passed in so the test can read which kind of failure the web sign-in had.
    ClientSession session;
    Login form;
    form.setSession(&session);
    QSignalSpy spy(&form, &Login::loginSignal);
    typeCredentials(&form, QStringLiteral("demo"), QStringLiteral("demo123"));
    auto* button = child<QPushButton>(&form, "btn_login");
    QTest::mouseClick(button, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kWaitMs);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    QCOMPARE(session.webSignInFailure(), failure);
    // The connection message, never kWrongText, since the password may well be right.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_shown, QStringList{QStringLiteral("系统提示|无法连接服务器，请稍后再试！")}, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), kWaitMs);
    QCOMPARE(UserInfo::instance()->userid(), qint64(-1));
}

void TestLogin::signOutDuringTheWebSignInFreesTheForm()
{
    // "切换用户" while the web sign-in is still on its way: its answer is dropped, and the form
    // may sign in again rather than wait for it for ever.
    HeldWebServer held;
    QVERIFY(held.listen());
    RestRequest::setHost(held.hostAndPort());
    const auto restore = qScopeGuard([this] { RestRequest::setHost(m_service->host()); });

    ClientSession session;
    Login form;
    form.setSession(&session);
    QSignalSpy spy(&form, &Login::loginSignal);
    typeCredentials(&form, QStringLiteral("demo"), QStringLiteral("demo123"));
    auto* button = child<QPushButton>(&form, "btn_login");
    QTest::mouseClick(button, Qt::LeftButton);
    // One request held means the sign-in has reached the server and waits there for its answer.
    QTRY_COMPARE_WITH_TIMEOUT(held.held(), 1, kWaitMs);
    QVERIFY(!button->isEnabled());

    // Signing out returns the button at once, without waiting for the held answer.
    session.signOut(ClientSession::SignOutReason::ChangeUser);
    QVERIFY(button->isEnabled());
    // The late answer is released only now; waiting for the worker and delivering posted events
    // makes sure it has been handled before checking that it was dropped, with no signal and no
    // box.
    held.answerHeld(500, QByteArray("{}"));
    WebTask::waitForIdle();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(spy.count(), 0);
    QVERIFY(m_shown.isEmpty());

    // The next attempt goes out.
    RestRequest::setHost(m_service->host());
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kWaitMs);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
}

void TestLogin::repeatedTriggerSignsInOnce_data()
{
    QTest::addColumn<bool>("returnKey");
    QTest::newRow("double click") << false;
    QTest::newRow("Return twice") << true;
}

void TestLogin::repeatedTriggerSignsInOnce()
{
    QFETCH(bool, returnKey);
    Login form;
    // Shown and exposed before typing, as for a real user, so both triggers reach a live window.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    typeCredentials(&form, QStringLiteral("demo"), QStringLiteral("demo123"));
    QSignalSpy spy(&form, &Login::loginSignal);
    auto* button = child<QPushButton>(&form, "btn_login");
    auto* pwd = child<QLineEdit>(&form, "edt_pwd");
    // The same trigger is used for the first and second activation, both by mouse or both by
    // Return.
    auto trigger = [&] {
        if (returnKey)
            QTest::keyClick(pwd, Qt::Key_Return);
        else
            QTest::mouseClick(button, Qt::LeftButton);
    };

    // The second click of a double click arrives while the first sign-in pauses: this timer
    // is due before the pause ends, so it fires inside it whatever the machine's speed.
    int secondTriggers = 0;
    QTimer second;
    second.setSingleShot(true);
    second.setInterval(1);
    // Counts the second trigger, so the check below proves it really happened while the first
    // attempt was busy.
    connect(&second, &QTimer::timeout, this, [&] {
        ++secondTriggers;
        trigger();
    });
    second.start();
    trigger();

    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kWaitMs);
    QCOMPARE(secondTriggers, 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    // The one sign-in runs to its end, through the message server: nothing else is on its
    // way that could report a second one.
    QTRY_VERIFY_WITH_TIMEOUT(!form.session()->isSigningIn(), kWaitMs);
    QVERIFY(form.session()->isSignedIn());
    QCOMPARE(spy.count(), 1);
    QVERIFY(button->isEnabled());
    QVERIFY(m_shown.isEmpty());
}

void TestLogin::pauseRunsNoEventLoopOfItsOwn()
{
    Login form;
    typeCredentials(&form, QStringLiteral("demo"), QStringLiteral("demo123"));
    QSignalSpy spy(&form, &Login::loginSignal);
    auto* button = child<QPushButton>(&form, "btn_login");

    // Due before the pause ends, this timer fires inside it. A pause that ran an event loop of
    // its own would run it one level deeper than the test's waiting, which nests none.
    int levelInPause = -1;
    bool busyInPause = false;
    QTimer during;
    during.setSingleShot(true);
    during.setInterval(1);
    connect(&during, &QTimer::timeout, this, [&] {
        // With QTEST_MAIN no application event loop runs, so level 0 means the timer was handled
        // by the test's own waiting; a pause that called QEventLoop::exec would show 1.
        levelInPause = QThread::currentThread()->loopLevel();
        // True only if, at that moment, the button is disabled and no answer has come, showing the
        // timer really fired during the pause.
        busyInPause = !button->isEnabled() && spy.isEmpty();
    });
    int levelAtAnswer = -1;
    // The answer must also be delivered at level 0, not from inside a nested loop.
    connect(&form, &Login::loginSignal, this,
            [&] { levelAtAnswer = QThread::currentThread()->loopLevel(); });
    during.start();
    QTest::mouseClick(button, Qt::LeftButton);
    // The click only starts the attempt; its answer comes to the event loop later.
    QVERIFY(spy.isEmpty());
    QVERIFY(!button->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kWaitMs);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QVERIFY(busyInPause);
    QCOMPARE(levelInPause, 0);
    QCOMPARE(levelAtAnswer, 0);
}

void TestLogin::savedCredentials_data()
{
    // remembered seeds demo with its hash and loosened permissions instead of typing credentials;
    // the other two columns are the boxes set before signing in.
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<bool>("autoSave");
    QTest::newRow("new user, nothing kept") << false << false << false;
    QTest::newRow("new user, password kept") << false << false << true;
    QTest::newRow("new user, automatic sign-in") << false << true << true;
    QTest::newRow("remembered user stops keeping the password") << true << false << false;
    QTest::newRow("remembered user, automatic sign-in") << true << true << true;
}

void TestLogin::savedCredentials()
{
    QFETCH(bool, remembered);
    QFETCH(bool, autoLogin);
    QFETCH(bool, autoSave);
    const QString userData = AppPaths::userDataDir();
    const QString folder = userData + QStringLiteral("/demo");
    const QString info = folder + QStringLiteral("/info.ini");
    if (remembered) {
        // Written loosely by an older version: the next save tightens it.
        writeUser(QStringLiteral("demo"), QStringLiteral("demo"), true, false, kDemoHash);
        QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("latestuser"), "demo"));
        // In Qt's permission flags 0x7755 means Unix mode 0755 and 0x6644 means 0644; the checks
        // below require 0700 and 0600 after the save.
        QFile::setPermissions(userData, QFileDevice::Permissions(0x7755));
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
        QFile::setPermissions(info, QFileDevice::Permissions(0x6644));
    }

    {
        Login form;
        QSignalSpy spy(&form, &Login::loginSignal);
        if (!remembered)
            typeCredentials(&form, QStringLiteral("demo"), QStringLiteral("demo123"));
        setChecks(&form, autoLogin, autoSave);
        QTest::mouseClick(child<QPushButton>(&form, "btn_login"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kWaitMs);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
    }
    // The hash reaches the file once the keyring has been asked and did not answer.
    QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);

    QSettings ini(info, QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("/info/AutoSave")).toBool(), autoSave);
    QCOMPARE(ini.value(QStringLiteral("/info/AutoLogin")).toBool(), autoLogin);
    QCOMPARE(ini.value(QStringLiteral("/info/UserName")).toString(), QStringLiteral("demo"));
    // The hash is kept only with keep-password on; a remembered user who turns it off loses it
    // from the file.
    QCOMPARE(ini.contains(QStringLiteral("/info/PWD")), autoSave);
    if (autoSave)
        QCOMPARE(ini.value(QStringLiteral("/info/PWD")).toString(), kDemoHash);

    QCOMPARE(modeOf(userData), 0700);
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(info), 0600);
    // The registry file holding the token gets owner-only access too.
    QCOMPARE(modeOf(AppPaths::registryFile()), 0600);

    QCOMPARE(Registry::value(Registry::kalvoKey, QStringLiteral("latestuser")).toString(),
             QStringLiteral("demo"));
    const QString token =
        Registry::value(Registry::kalvoKey, QStringLiteral("authtoken")).toString();
    QVERIFY(!token.isEmpty());
    QCOMPARE(token, UserInfo::instance()->authToken());
    QCOMPARE(QSettings(AppPaths::configFile(), QSettings::IniFormat)
                 .value(QStringLiteral("/Config/AutoLogin"))
                 .toBool(),
             autoLogin);

    // The next start offers the password only when it was kept.
    UserInfo::instance()->clear();
    Config::destroy();
    Login next;
    QCOMPARE(child<QComboBox>(&next, "cmb_user")->currentText(), QStringLiteral("demo"));
    QCOMPARE(child<QLineEdit>(&next, "edt_pwd")->text(),
             autoSave ? Login::kPlaceholder : QString());
    QCOMPARE(child<QCheckBox>(&next, "chk_auto")->isChecked(), autoLogin);
}

void TestLogin::unsafeNameStaysInsideUserData()
{
    {
        Login form;
        QSignalSpy spy(&form, &Login::loginSignal);
        // The account renamed in initTestCase, signed in with keep-password on so a folder and
        // file are written for it.
        typeCredentials(&form, kEscapingName, QStringLiteral("demo123"));
        setChecks(&form, false, true);
        QTest::mouseClick(child<QPushButton>(&form, "btn_login"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kWaitMs);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
    }
    QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);

    const QDir root(AppPaths::dataRoot());
    // Only UserData and config.ini at the data root: nothing was created beside it through the
    // "../" in the name.
    QCOMPARE(root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             QStringList({QStringLiteral("UserData"), QStringLiteral("config.ini")}));
    const QDir userData(AppPaths::userDataDir());
    // UserData holds only the encoded folder, the one folderName gives for this name.
    QCOMPARE(userData.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("%2E%2E%2Fx")});
    const QString info = userData.filePath(QStringLiteral("%2E%2E%2Fx/info.ini"));
    QCOMPARE(
        QSettings(info, QSettings::IniFormat).value(QStringLiteral("/info/UserName")).toString(),
        kEscapingName);
    QCOMPARE(modeOf(info), 0600);

    // The name comes back as it was typed, with its password.
    UserInfo::instance()->clear();
    Login next;
    QCOMPARE(child<QComboBox>(&next, "cmb_user")->currentText(), kEscapingName);
    QCOMPARE(child<QLineEdit>(&next, "edt_pwd")->text(), Login::kPlaceholder);
}

// No keyring on the bus: the hash goes to the owner-only file, the log says so once, and it
// leaves the file when the password is no longer kept. An account removed meanwhile gets no
// file back.
void TestLogin::withoutKeyringTheFileKeepsTheSecret()
{
    const QString hash = kDemoHash;
    LoginFixture::CapturedLog log;
    // The fallback notice appears only once; resetting lets this test see it regardless of earlier
    // tests.
    SecretStore::resetFallbackNotice();
    const CredentialStore files(AppPaths::userDataDir());
    LoginInfo info;
    info.setName(QStringLiteral("demo"));
    info.setAutoSave(true);
    // Only demo gets info.ini; the secret written for gone has no folder to land in.
    QVERIFY(files.save(info));
    SecretStore secrets(files);
    QSignalSpy read(&secrets, &SecretStore::secretRead);

    // Two writes, a read and, further down, a remove: four requests that each find no keyring.
    secrets.write(QStringLiteral("demo"), hash);
    secrets.write(QStringLiteral("gone"), hash);
    secrets.read(QStringLiteral("demo"));
    QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);
    const QString file = files.folderPath(QStringLiteral("demo")) + QStringLiteral("/info.ini");
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("/info/PWD")).toString(),
             hash);
    QCOMPARE(modeOf(file), 0600);
    // A secret for an account without a folder is dropped rather than creating one.
    QVERIFY(!QFileInfo::exists(files.folderPath(QStringLiteral("gone"))));
    // The keyring's answer to the read: nothing, it is not there.
    QCOMPARE(read.count(), 1);
    QCOMPARE(read.at(0).at(0).toString(), QStringLiteral("demo"));
    QVERIFY(read.at(0).at(1).toString().isEmpty());

    secrets.remove(QStringLiteral("demo"));
    QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);
    QVERIFY(!QSettings(file, QSettings::IniFormat).contains(QStringLiteral("/info/PWD")));
    // With an empty password only the hash forms are searched: hex in both cases, raw bytes and
    // two Base64 forms.
    QCOMPARE(
        LoginFixture::filesContaining(m_home->path(), LoginFixture::secretForms(QString(), hash)),
        QStringList());

    // Four requests found no keyring; the log said so once, and never showed the secret.
    QCOMPARE(log.linesWith({QByteArrayLiteral("keyring")}).size(), 1);
    QCOMPARE(log.linesWith(LoginFixture::secretForms(QString(), hash)), QStringList());
}

void TestLogin::autoSignInOnShow_data()
{
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<bool>("validToken");
    QTest::addColumn<bool>("signedIn");
    // attempts is how many sign-in answers are expected after showing; ok is the first one's
    // outcome.
    QTest::addColumn<int>("attempts");
    QTest::addColumn<bool>("ok");
    QTest::newRow("on, valid token") << true << true << false << 1 << true;
    // A made-up token for this row; the remembered hash is still valid, but the row expects
    // failure and the old token kept.
    QTest::newRow("on, stale token") << true << false << false << 1 << false;
    QTest::newRow("off") << false << true << false << 0 << false;
    // Someone already signed in, so showing the form must start nothing.
    QTest::newRow("someone signed in") << true << true << true << 0 << false;
}

void TestLogin::autoSignInOnShow()
{
    QFETCH(bool, autoLogin);
    QFETCH(bool, validToken);
    QFETCH(bool, signedIn);
    QFETCH(int, attempts);
    QFETCH(bool, ok);

    const QString oldToken =
        validToken ? freshToken() : QStringLiteral("00000000000000000000000000000000");
    // Guards against freshToken failing, which would otherwise make the valid row test an empty
    // token.
    QVERIFY(!oldToken.isEmpty());
    writeUser(QStringLiteral("demo"), QStringLiteral("demo"), true, autoLogin, kDemoHash);
    writeAutoLogin(autoLogin);
    QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("latestuser"), "demo"));
    QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("authtoken"), oldToken));
    if (signedIn)
        UserInfo::instance()->setUserid(42);

    Login form;
    QSignalSpy spy(&form, &Login::loginSignal);
    auto* button = child<QPushButton>(&form, "btn_login");
    QCOMPARE(child<QCheckBox>(&form, "chk_auto")->isChecked(), autoLogin);
    form.show();
    // The attempt starts once the event loop has shown the form.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    // Reads the token from the registry each call, so it sees what the attempt stored.
    const auto storedToken = [] {
        return Registry::value(Registry::kalvoKey, QStringLiteral("authtoken")).toString();
    };
    if (attempts == 0) {
        // An attempt keeps the button disabled until its answer.
        QVERIFY(button->isEnabled());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(storedToken(), oldToken);
        QVERIFY(m_shown.isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), attempts, kWaitMs);
    QCOMPARE(spy.at(0).at(0).toBool(), ok);
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), kWaitMs);
    const QString stored = storedToken();
    if (ok) {
        QCOMPARE(UserInfo::instance()->userName(), QStringLiteral("demo"));
        // A successful automatic sign-in stores a new token, the one UserInfo now holds.
        QVERIFY(stored != oldToken);
        QCOMPARE(stored, UserInfo::instance()->authToken());
        QVERIFY(m_shown.isEmpty());
    } else {
        // A failed attempt leaves the old token in place and shows the wrong-password box.
        QCOMPARE(stored, oldToken);
        QCOMPARE(m_shown, QStringList{QStringLiteral("系统提示|") + kWrongText});
    }

    // Showing the form again while signed in tries nothing more; after a failure it tries
    // again.
    form.hide();
    form.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    if (ok) {
        QVERIFY(button->isEnabled());
        QCOMPARE(spy.count(), 1);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, kWaitMs);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
    }
}

void TestLogin::linksOpenSitePages_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("url");
    QTest::newRow("register") << "lbl_regist"
                              << "http://127.0.0.1:9/reg/user/register";
    QTest::newRow("forgotten password") << "lbl_forgetpwd"
                                        << "http://127.0.0.1:9/reg/user/forgetpwd";
}

void TestLogin::linksOpenSitePages()
{
    QFETCH(QString, label);
    QFETCH(QString, url);
    ServiceSettings settings = ServiceSettings::defaults();
    settings.registerUrl = QStringLiteral("http://127.0.0.1:9/reg/");
    settings.siteUrl = QStringLiteral("http://127.0.0.1:9/site");
    ServiceSettings::setCurrent(settings);

    Login form;
    // Clicking the label must open exactly one URL through the opener installed in initTestCase.
    QTest::mouseClick(child<QLabel>(&form, label.toLatin1().constData()), Qt::LeftButton);
    QCOMPARE(m_opened, QStringList{url});
}

// Builds main, creating the application object and running every private slot in the order
// declared.
QTEST_MAIN(TestLogin)
#include "tst_login.moc"
