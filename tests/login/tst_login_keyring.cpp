#include "apppaths.h"
#include "config.h"
#include "credentialstore.h"
#include "desktop.h"
#include "isolatedhome.h"
#include "login.h"
#include "loginfixture.h"
#include "modalcatcher.h"
#include "registry.h"
#include "requestmanager.h"
#include "restrequest.h"
#include "secretservice.h"
#include "secretstore.h"
#include "serviceprocess.h"
#include "servicesettings.h"
#include "testsession.h"
#include "userinfo.h"
#include "webtask.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using LoginFixture::filesContaining;
using LoginFixture::writeSavedUser;

namespace {

const QString kDemo = QStringLiteral("demo");
const QString kDemoPassword = QStringLiteral("demo123");
const QString kDemoHash = QStringLiteral("62cc2d8b4bf2d8728120d052163a77df");
const QString kPwdKey = QStringLiteral("/info/PWD");
// A bound for waiting on an answer, never a timing check: the keyring and the sign-in answer
// on their own time.
constexpr int kWaitMs = 30000;

template <typename T> T* child(QWidget* form, const char* name)
{
    T* widget = form->findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no child %s", name);
    return widget;
}

QString infoFile(const QString& folder)
{
    return AppPaths::userDataDir() + QLatin1Char('/') + folder + QStringLiteral("/info.ini");
}

} // namespace

// Remembered passwords in a real Secret Service on a bus of the test's own: where they go,
// where they never go, how the form gets them back, and how they leave.
class TestLoginKeyring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void savedPasswordGoesToTheKeyringOnly_data();
    void savedPasswordGoesToTheKeyringOnly();
    void nextStartFillsTheFormFromTheKeyring();
    void lateAnswerLeavesTheUserAlone_data();
    void lateAnswerLeavesTheUserAlone();
    void passwordNoLongerKeptLeavesTheKeyring();
    void automaticSignInKeepsTheKeptPassword();
    void lockedKeyringLeavesThePasswordInTheFile();
    void removedAccountTakesItsSecret_data();
    void removedAccountTakesItsSecret();

private:
    // The keyring's entries as "user name=secret", for this program's service only.
    QStringList keyringEntries();
    void keepInKeyring(const QString& name, const QString& hash);
    bool signIn(Login* form, bool typePassword);
    QStringList filesWithTheSecret() const;

    std::unique_ptr<SecretService> m_keyring;
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<ModalCatcher> m_boxes;
    std::unique_ptr<LoginFixture::CapturedLog> m_log;
    QStringList m_shown;
};

void TestLoginKeyring::initTestCase()
{
    if (!SecretService::daemonInstalled())
        QSKIP("gnome-keyring-daemon is not installed (package gnome-keyring): no Secret Service "
              "to test against");
    m_keyring = std::make_unique<SecretService>(SecretService::Keyring::Unlocked);
    QString error;
    QVERIFY2(m_keyring->start(&error), qPrintable(error));

    m_service = std::make_unique<ServiceProcess>();
    QVERIFY2(m_service->start(), qPrintable(m_service->lastError()));
    RestRequest::setHost(m_service->host());
    setApplicationKey(ServiceSettings::defaults().appKey);
    Desktop::setUrlOpener([](const QUrl&) { return true; });
    m_log = std::make_unique<LoginFixture::CapturedLog>();
}

void TestLoginKeyring::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    TestSession::resetSingletons();
    QString error;
    QVERIFY2(m_keyring->clear(&error), qPrintable(error));
    m_log->clear();
    m_shown.clear();
    m_boxes = std::make_unique<ModalCatcher>("MyMessageBox", [this](QWidget* box) {
        auto* label = box->findChild<QLabel*>(QStringLiteral("messageLabel"));
        m_shown.append(box->windowTitle() + QLatin1Char('|') + (label ? label->text() : QString()));
    });
}

void TestLoginKeyring::cleanup()
{
    m_boxes.reset();
    // What the forms asked of the keyring is answered before the home goes.
    QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);
    WebTask::waitForIdle();
    // Whatever happened, no secret reached the log.
    const QStringList logged =
        m_log->linesWith(LoginFixture::secretForms(kDemoPassword, kDemoHash));
    QVERIFY2(logged.isEmpty(), qPrintable(logged.join(QLatin1Char('\n'))));
    TestSession::resetSingletons();
    m_home.reset();
}

void TestLoginKeyring::cleanupTestCase()
{
    m_log.reset();
}

QStringList TestLoginKeyring::keyringEntries()
{
    QString error;
    const QList<SecretService::Item> items = m_keyring->items(&error);
    if (!error.isEmpty())
        qWarning() << "keyring->" << error;
    QStringList entries;
    for (const SecretService::Item& item : items) {
        // The attributes other programs search by: the service and the user name.
        if (item.attributes.value(QStringLiteral("server")) == SecretStore::kService)
            entries.append(item.attributes.value(QStringLiteral("user")) + QLatin1Char('=') +
                           QString::fromUtf8(item.secret));
    }
    entries.sort();
    return entries;
}

void TestLoginKeyring::keepInKeyring(const QString& name, const QString& hash)
{
    SecretStore secrets{CredentialStore(AppPaths::userDataDir())};
    secrets.write(name, hash);
    QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);
    QVERIFY(keyringEntries().contains(name + QLatin1Char('=') + hash));
}

bool TestLoginKeyring::signIn(Login* form, bool typePassword)
{
    QSignalSpy spy(form, &Login::loginSignal);
    if (typePassword) {
        QLineEdit* nameEdit = child<QComboBox>(form, "cmb_user")->lineEdit();
        nameEdit->clear();
        QTest::keyClicks(nameEdit, kDemo);
        auto* pwd = child<QLineEdit>(form, "edt_pwd");
        pwd->selectAll();
        QTest::keyClicks(pwd, kDemoPassword);
    }
    QTest::mouseClick(child<QPushButton>(form, "btn_login"), Qt::LeftButton);
    if (!spy.wait(kWaitMs) && spy.isEmpty())
        return false;
    return spy.count() == 1 && spy.at(0).at(0).toBool();
}

QStringList TestLoginKeyring::filesWithTheSecret() const
{
    return filesContaining(m_home->path(), LoginFixture::secretForms(kDemoPassword, kDemoHash));
}

void TestLoginKeyring::savedPasswordGoesToTheKeyringOnly_data()
{
    QTest::addColumn<bool>("inFileBefore");
    QTest::newRow("typed by a new user") << false;
    // Kept in info.ini by an earlier version, or while no keyring answered.
    QTest::newRow("remembered in the file before") << true;
}

void TestLoginKeyring::savedPasswordGoesToTheKeyringOnly()
{
    QFETCH(bool, inFileBefore);
    if (inFileBefore) {
        QVERIFY(writeSavedUser(kDemo, kDemo, true, false, kDemoHash));
        QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("latestuser"), kDemo));
    }
    {
        Login form;
        if (inFileBefore)
            QCOMPARE(child<QLineEdit>(&form, "edt_pwd")->text(), Login::kPlaceholder);
        auto* save = child<QCheckBox>(&form, "chk_save");
        if (!save->isChecked())
            QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(signIn(&form, !inFileBefore));
        // The form goes at once; what it asked the keyring to keep is kept all the same.
    }
    QTRY_COMPARE_WITH_TIMEOUT(keyringEntries(), QStringList{kDemo + QLatin1Char('=') + kDemoHash},
                              kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);

    // info.ini keeps what is not secret.
    const QSettings ini(infoFile(kDemo), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("/info/UserName")).toString(), kDemo);
    QCOMPARE(ini.value(QStringLiteral("/info/AutoSave")).toBool(), true);
    QVERIFY(!ini.contains(kPwdKey));
    // Neither the hash nor the password is in any file of the home: data root, config folder,
    // registry store, caches.
    QCOMPARE(filesWithTheSecret(), QStringList());
    QVERIFY(m_shown.isEmpty());
}

void TestLoginKeyring::nextStartFillsTheFormFromTheKeyring()
{
    {
        Login form;
        QTest::mouseClick(child<QCheckBox>(&form, "chk_save"), Qt::LeftButton);
        QVERIFY(signIn(&form, true));
    }
    QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);
    QCOMPARE(filesWithTheSecret(), QStringList());
    UserInfo::instance()->clear();
    Config::destroy();

    Login next;
    auto* pwd = child<QLineEdit>(&next, "edt_pwd");
    QCOMPARE(child<QComboBox>(&next, "cmb_user")->currentText(), kDemo);
    QVERIFY(child<QCheckBox>(&next, "chk_save")->isChecked());
    // The form is up before the keyring has answered: it never waits for it.
    QVERIFY(pwd->text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(pwd->text(), Login::kPlaceholder, kWaitMs);
    // Signs in with the kept hash, nothing typed.
    QVERIFY(signIn(&next, false));
    QVERIFY(m_shown.isEmpty());
}

void TestLoginKeyring::lateAnswerLeavesTheUserAlone_data()
{
    QTest::addColumn<bool>("typed");
    QTest::newRow("password typed meanwhile") << true;
    QTest::newRow("other name chosen meanwhile") << false;
}

void TestLoginKeyring::lateAnswerLeavesTheUserAlone()
{
    QFETCH(bool, typed);
    QVERIFY(writeSavedUser(kDemo, kDemo, true, false, QString()));
    QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("latestuser"), kDemo));
    keepInKeyring(kDemo, kDemoHash);
    if (QTest::currentTestFailed())
        return;

    Login form;
    QLineEdit* nameEdit = child<QComboBox>(&form, "cmb_user")->lineEdit();
    auto* pwd = child<QLineEdit>(&form, "edt_pwd");
    QCOMPARE(nameEdit->text(), kDemo);
    // Before the event loop runs, so before any answer can come.
    if (typed)
        QTest::keyClicks(pwd, QStringLiteral("typed1"));
    else
        QTest::keyClick(nameEdit, Qt::Key_2);
    QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);

    if (typed) {
        QCOMPARE(pwd->text(), QStringLiteral("typed1"));
        // And the typed text is what signs in: a wrong password.
        QVERIFY(!signIn(&form, false));
        return;
    }
    // demo's hash never fills the box of demo2; back to demo, it comes at once.
    QCOMPARE(nameEdit->text(), QStringLiteral("demo2"));
    QVERIFY(pwd->text().isEmpty());
    QTest::keyClick(nameEdit, Qt::Key_Backspace);
    QCOMPARE(pwd->text(), Login::kPlaceholder);
    QVERIFY(signIn(&form, false));
}

void TestLoginKeyring::passwordNoLongerKeptLeavesTheKeyring()
{
    QVERIFY(writeSavedUser(kDemo, kDemo, true, false, QString()));
    QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("latestuser"), kDemo));
    keepInKeyring(kDemo, kDemoHash);
    if (QTest::currentTestFailed())
        return;

    {
        Login form;
        auto* save = child<QCheckBox>(&form, "chk_save");
        QVERIFY(save->isChecked());
        auto* pwd = child<QLineEdit>(&form, "edt_pwd");
        pwd->selectAll();
        QTest::keyClicks(pwd, kDemoPassword);
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(signIn(&form, false));
    }
    QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);
    QCOMPARE(keyringEntries(), QStringList());
    QCOMPARE(filesWithTheSecret(), QStringList());
    QCOMPARE(QSettings(infoFile(kDemo), QSettings::IniFormat).value("/info/AutoSave").toBool(),
             false);
}

// The automatic sign-in uses the stored token, and may end before the keyring has answered:
// the hash it never knew is not overwritten with nothing.
void TestLoginKeyring::automaticSignInKeepsTheKeptPassword()
{
    RequestManager manager;
    QVERIFY(manager.login(kDemo, kDemoHash, applicationKey(), UserInfo::instance()));
    const QString token = UserInfo::instance()->authToken();
    UserInfo::instance()->clear();
    QVERIFY(writeSavedUser(kDemo, kDemo, true, true, QString()));
    {
        QSettings config(AppPaths::configFile(), QSettings::IniFormat);
        config.setValue(QStringLiteral("/Config/AutoLogin"), true);
    }
    QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("latestuser"), kDemo));
    QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("authtoken"), token));
    keepInKeyring(kDemo, kDemoHash);
    if (QTest::currentTestFailed())
        return;

    {
        Login form;
        QSignalSpy spy(&form, &Login::loginSignal);
        form.show();
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kWaitMs);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
    }
    QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);
    QCOMPARE(keyringEntries(), QStringList{kDemo + QLatin1Char('=') + kDemoHash});
    QCOMPARE(filesWithTheSecret(), QStringList());
}

// A keyring the user does not unlock answers nothing and keeps nothing: the form signs in with
// the typed password and keeps the hash in the owner-only file, which the log says once. Once
// the keyring is unlocked again, the next save moves the hash into it.
void TestLoginKeyring::lockedKeyringLeavesThePasswordInTheFile()
{
    QVERIFY(writeSavedUser(kDemo, kDemo, true, false, QString()));
    QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("latestuser"), kDemo));
    keepInKeyring(kDemo, kDemoHash);
    if (QTest::currentTestFailed())
        return;
    QString error;
    QVERIFY2(m_keyring->lock(&error), qPrintable(error));
    const auto unlock = qScopeGuard([this] {
        QString error;
        if (!m_keyring->unlock(&error))
            qWarning() << "cannot unlock the keyring->" << error;
    });
    SecretStore::resetFallbackNotice();

    {
        Login form;
        QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);
        auto* pwd = child<QLineEdit>(&form, "edt_pwd");
        QVERIFY(pwd->text().isEmpty());
        QTest::keyClicks(pwd, kDemoPassword);
        QVERIFY(child<QCheckBox>(&form, "chk_save")->isChecked());
        QVERIFY(signIn(&form, false));
    }
    QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);
    const QString file = infoFile(kDemo);
    QCOMPARE(QSettings(file, QSettings::IniFormat).value(kPwdKey).toString(), kDemoHash);
    QCOMPARE(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                         QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QCOMPARE(m_log->linesWith({QByteArrayLiteral("keyring")}).size(), 1);

    QVERIFY2(m_keyring->unlock(&error), qPrintable(error));
    {
        Login next;
        // From the file, at once.
        QCOMPARE(child<QLineEdit>(&next, "edt_pwd")->text(), Login::kPlaceholder);
        QVERIFY(signIn(&next, false));
    }
    QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);
    QCOMPARE(keyringEntries(), QStringList{kDemo + QLatin1Char('=') + kDemoHash});
    QCOMPARE(filesWithTheSecret(), QStringList());
}

void TestLoginKeyring::removedAccountTakesItsSecret_data()
{
    QTest::addColumn<bool>("inKeyring");
    QTest::newRow("kept in the keyring") << true;
    QTest::newRow("kept in the file before") << false;
}

void TestLoginKeyring::removedAccountTakesItsSecret()
{
    QFETCH(bool, inKeyring);
    QVERIFY(writeSavedUser(kDemo, kDemo, true, false, inKeyring ? QString() : kDemoHash));
    QVERIFY(
        writeSavedUser(QStringLiteral("demo2"), QStringLiteral("demo2"), true, false, QString()));
    if (inKeyring)
        keepInKeyring(kDemo, kDemoHash);
    if (QTest::currentTestFailed())
        return;
    keepInKeyring(QStringLiteral("demo2"), QStringLiteral("0123456789abcdef0123456789abcdef"));
    QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("latestuser"), kDemo));

    {
        Login form;
        auto* names = child<QComboBox>(&form, "cmb_user");
        form.removeSavedUser(kDemo);
        QCOMPARE(names->findText(kDemo), -1);
        QVERIFY(names->currentText().isEmpty());
        QVERIFY(child<QLineEdit>(&form, "edt_pwd")->text().isEmpty());
    }
    QTRY_COMPARE_WITH_TIMEOUT(SecretStore::pendingRequests(), 0, kWaitMs);
    // The other account keeps its own.
    QCOMPARE(keyringEntries(),
             QStringList{QStringLiteral("demo2=0123456789abcdef0123456789abcdef")});
    QVERIFY(!QDir(AppPaths::userDataDir()).exists(kDemo));
    QCOMPARE(filesWithTheSecret(), QStringList());
    Login next;
    QCOMPARE(child<QComboBox>(&next, "cmb_user")->findText(kDemo), -1);
}

QTEST_MAIN(TestLoginKeyring)
#include "tst_login_keyring.moc"
