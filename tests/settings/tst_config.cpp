/*
 * Checks the settings layer against files in a fresh home for every test: hotkey text parsed into
 * modifier bits and a key code, Config read from and saved to config.ini, Registry values kept in
 * an owner-only file, ServiceSettings loaded over built-in defaults, and the data root chosen by
 * an environment variable. init builds an IsolatedHome and destroys the Config singleton, so the
 * first Config::instance() in a test reads that home's files. Tests that need a file write it with
 * writeConfig before that first call.
 */
#include "apppaths.h"
#include "config.h"
#include "hotkey.h"
#include "isolatedhome.h"
#include "registry.h"
#include "servicesettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

// Preferences, hotkey grammar, the registry store and the deployment settings, each in a
// data root and config folder of its own.
class TestConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void hotkey_data();
    void hotkey();
    void fourPartsKeepPreviousModifiers();

    void firstRunUsesDefaultsAndWritesNothing();
    void firstRunActionOnlyWithoutAFile();
    void missingKeysReadFalse();
    void saveWritesSevenKeysAndSurvivesRestart();

    void registryRoundTripIsOwnerOnly();
    void serviceSettings();
    void dataRootFollowsEnvironment();

private:
    void writeConfig(const QByteArray& text);
    QScopedPointer<IsolatedHome> m_home;
};

void TestConfig::init()
{
    m_home.reset(new IsolatedHome);
    QVERIFY(m_home->isValid());
    // Without this, an instance from the previous test would keep values read from the previous
    // home.
    Config::destroy();
}

void TestConfig::cleanup()
{
    // Config goes before the home, so no instance outlives the folder it read from.
    Config::destroy();
    m_home.reset();
}

void TestConfig::writeConfig(const QByteArray& text)
{
    // Config reads its file only when an instance is created, so this must run before
    // Config::instance(), or after a destroy.
    QFile f(AppPaths::configFile());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

void TestConfig::hotkey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("virtualKey");
    QTest::addColumn<bool>("valid");

    // The rows fix the modifier bits as alt 1, ctrl 2, shift 4 and win 8 (ctrl+alt gives 3,
    // shift+win gives 12). Letters and digits give their upper-case character code ('H' is 0x48),
    // and F1 to F12 run from 0x70 to 0x7B.
    QTest::newRow("default") << "ctrl+alt+h" << 3 << 0x48 << true;
    QTest::newRow("shift+F2") << "shift+F2" << 4 << 0x71 << true;
    QTest::newRow("single letter") << "h" << 0 << 0x48 << true;
    QTest::newRow("digit") << "win+7" << 8 << 0x37 << true;
    QTest::newRow("upper-case words") << "CTRL+Shift+a" << 6 << 0x41 << true;
    QTest::newRow("F1") << "alt+F1" << 1 << 0x70 << true;
    QTest::newRow("F9") << "alt+f9" << 1 << 0x78 << true;
    // F10 must be read whole as 0x79, not as F1 followed by a 0.
    QTest::newRow("F10 is not F1") << "alt+F10" << 1 << 0x79 << true;
    QTest::newRow("F12") << "alt+F12" << 1 << 0x7B << true;
    // An unknown word among the modifiers gives InvalidModifiers, yet the key part is still
    // parsed.
    QTest::newRow("unknown modifier") << "meta+h" << Hotkey::InvalidModifiers << 0x48 << false;
    QTest::newRow("unknown second modifier")
        << "ctrl+meta+h" << Hotkey::InvalidModifiers << 0x48 << false;
    // When the key part fails, virtualKey stays 0 while the modifiers are still parsed.
    QTest::newRow("empty key part") << "ctrl+alt+" << 3 << 0 << false;
    QTest::newRow("empty text") << "" << 0 << 0 << false;
    QTest::newRow("key part too long") << "ctrl+alt+F123" << 3 << 0 << false;
    QTest::newRow("word as key") << "ctrl+space" << 2 << 0 << false;
}

void TestConfig::hotkey()
{
    QFETCH(QString, text);
    QFETCH(int, modifiers);
    QFETCH(int, virtualKey);
    QFETCH(bool, valid);
    // The second argument gives the previous modifiers, which only four-part text falls back to.
    const Hotkey h = Hotkey::parse(text, 0);
    QCOMPARE(h.modifiers, modifiers);
    QCOMPARE(h.virtualKey, virtualKey);
    QCOMPARE(h.isValid(), valid);
    QCOMPARE(h.parts, text.split(QLatin1Char('+')));
    // Every rejected key part comes with an error message.
    if (!h.keyValid)
        QVERIFY(!h.error.isEmpty());
}

void TestConfig::fourPartsKeepPreviousModifiers()
{
    // shift+win gives 4 + 8 = 12.
    writeConfig("[Config]\nKeys=shift+win+k\nCloseHide=true\n");
    Config* c = Config::instance();
    QCOMPARE(c->modifiers(), 12);
    // With four parts, the modifiers stay at the previous 12 instead of alt+ctrl+shift = 7; the
    // last part still gives 'H', 0x48, and the hotkey counts as valid.
    c->setKeys(QStringLiteral("alt+ctrl+shift+h"));
    QCOMPARE(c->modifiers(), 12);
    QCOMPARE(c->virtualKey(), 0x48);
    QCOMPARE(c->keyParts().size(), 4);
    QVERIFY(c->hotkeyValid());

    // A first-run configuration takes its previous modifiers from the built-in keys.
    QCOMPARE(Hotkey::parse(QStringLiteral("a+b+c+d"), 3).modifiers, 3);
}

// With no file at all, every value is a built-in default, and reading them creates no file.
void TestConfig::firstRunUsesDefaultsAndWritesNothing()
{
    Config* c = Config::instance();
    QVERIFY(c->autoRun());
    QVERIFY(!c->autoLogin());
    QVERIFY(c->showTooltip());
    QVERIFY(c->soundNotify());
    QVERIFY(c->onlineRemind());
    QVERIFY(c->closeHide());
    QCOMPARE(c->keys(), QStringLiteral("ctrl+alt+h"));
    QCOMPARE(c->modifiers(), 3);
    QCOMPARE(c->virtualKey(), 0x48);
    QVERIFY(!QFile::exists(AppPaths::configFile()));
}

void TestConfig::firstRunActionOnlyWithoutAFile()
{
    int runs = 0;
    // The action runs once when an instance is made with no file; after a file is written, a new
    // instance does not run it.
    Config::setFirstRunAction([&runs] { ++runs; });
    Config::instance();
    QCOMPARE(runs, 1);
    Config::destroy();
    writeConfig("[Config]\nAutoRun=false\n");
    Config::instance();
    QCOMPARE(runs, 1);
    // Clears the action, whose lambda refers to the local counter.
    Config::setFirstRunAction({});
}

void TestConfig::missingKeysReadFalse()
{
    // Once a file exists, the booleans it lacks read false, not their defaults; closeHide, for
    // example, defaults to true without a file.
    writeConfig("[Config]\nAutoRun=true\nKeys=ctrl+alt+h\n");
    Config* c = Config::instance();
    QVERIFY(c->autoRun());
    QVERIFY(!c->closeHide());
    QVERIFY(!c->onlineRemind());
    QVERIFY(!c->soundNotify());
    QVERIFY(!c->autoLogin());

    Config::destroy();
    writeConfig("[Config]\nAutoRun=true\n");
    c = Config::instance();
    // A file without Keys gives empty text and an invalid hotkey with an error, not the built-in
    // ctrl+alt+h.
    QCOMPARE(c->keys(), QString());
    QVERIFY(!c->hotkeyValid());
    QVERIFY(!c->hotkeyError().isEmpty());
}

void TestConfig::saveWritesSevenKeysAndSurvivesRestart()
{
    writeConfig("[Config]\n");
    Config* c = Config::instance();
    c->setAutoRun(true);
    c->setOnlineRemind(false);
    c->setCloseHide(true);
    c->setSoundNotify(true);
    c->setKeys(QStringLiteral("shift+F2"));
    QVERIFY(c->save());

    QFile f(AppPaths::configFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // trimmed drops the final newline; the first line is the group header and each later line is
    // key=value.
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QStringList keys;
    for (const QByteArray& line : lines.mid(1))
        keys << QString::fromLatin1(line.left(line.indexOf('=')));
    QCOMPARE(lines.first(), QByteArray("[Config]"));
    // All seven keys are written, in alphabetical order, including AutoLogin and ShowTooltip,
    // which were never set.
    QCOMPARE(keys, (QStringList{"AutoLogin", "AutoRun", "CloseHide", "Keys", "OnlineRemind",
                                "ShowTooltip", "SoundNotify"}));

    // A new instance reads only the file, so these checks show that save wrote the values.
    Config::destroy();
    c = Config::instance();
    QVERIFY(!c->onlineRemind());
    QVERIFY(c->closeHide());
    QCOMPARE(c->keys(), QStringLiteral("shift+F2"));
    QCOMPARE(c->virtualKey(), 0x71);
}

void TestConfig::registryRoundTripIsOwnerOnly()
{
    QVERIFY(Registry::setValue(Registry::kalvoKey, QStringLiteral("latestuser"),
                               QStringLiteral("张三")));
    // The two keys keep separate groups: a name set under desktopKey is not found under kalvoKey.
    QVERIFY(Registry::setValue(Registry::desktopKey, QStringLiteral("TileWallpaper"),
                               QStringLiteral("1")));
    QCOMPARE(Registry::value(Registry::kalvoKey, QStringLiteral("latestuser")).toString(),
             QStringLiteral("张三"));
    QCOMPARE(Registry::value(Registry::desktopKey, QStringLiteral("TileWallpaper")).toInt(), 1);
    QVERIFY(!Registry::contains(Registry::kalvoKey, QStringLiteral("TileWallpaper")));
    // The third argument is returned when the name is missing.
    QCOMPARE(Registry::value(Registry::kalvoKey, QStringLiteral("missing"), 7).toInt(), 7);

    const QString file = AppPaths::registryFile();
    QVERIFY(file.startsWith(m_home->configDir()));
    // All group and other bits; both the file and its folder must have none of them, while the
    // owner can still write the file.
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(file) & others, QFileDevice::Permissions());
    QVERIFY(QFile::permissions(file) & QFile::WriteOwner);
    const QString folder = QFileInfo(file).absolutePath();
    QCOMPARE(QFile::permissions(folder) & others, QFileDevice::Permissions());

    QVERIFY(Registry::remove(Registry::kalvoKey, QStringLiteral("latestuser")));
    QVERIFY(!Registry::contains(Registry::kalvoKey, QStringLiteral("latestuser")));
}

void TestConfig::serviceSettings()
{
    // A file that does not exist yields the built-in defaults.
    const ServiceSettings d = ServiceSettings::load(m_home->filePath(QStringLiteral("none.ini")));
    QCOMPARE(d.restHost, QStringLiteral("127.0.0.1:18090"));
    QCOMPARE(d.pageUrl, QStringLiteral("http://127.0.0.1:18090/u/"));
    QCOMPARE(d.appKey, QStringLiteral("7D40EAEAFF959D038604111CA3127173"));
    // No publisher key is built in: without one, no update is installed.
    QVERIFY(d.updateKey.isEmpty());

    QFile f(AppPaths::serviceFile());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Values are trimmed; a blank AppKey keeps the default, and the absent SiteUrl keeps the
    // default too.
    f.write("[Service]\nRestHost=127.0.0.5:9000\nAppKey=  \nUpdateKey= "
            "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef \n");
    f.close();
    const ServiceSettings s = ServiceSettings::load(AppPaths::serviceFile());
    QCOMPARE(s.restHost, QStringLiteral("127.0.0.5:9000"));
    QCOMPARE(s.appKey, d.appKey); // an empty value keeps the default
    QCOMPARE(s.siteUrl, d.siteUrl);
    QCOMPARE(s.updateKey,
             QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
}

void TestConfig::dataRootFollowsEnvironment()
{
    const QDir data(m_home->dataRoot());
    QCOMPARE(AppPaths::dataRoot(), data.absolutePath());
    QCOMPARE(AppPaths::configFile(), data.filePath(QStringLiteral("config.ini")));
    QCOMPARE(AppPaths::logsDir(), data.filePath(QStringLiteral("logs")));
    QCOMPARE(AppPaths::userDataDir(), data.filePath(QStringLiteral("UserData")));

    // Clearing the override alone is not enough: after reset, AppPaths works out its paths again.
    qunsetenv("VEREDOD_HOME");
    AppPaths::reset();
    // Without the override the data root is the executable's folder (writable here).
    QCOMPARE(AppPaths::dataRoot(), QCoreApplication::applicationDirPath());
}

QTEST_MAIN(TestConfig)
#include "tst_config.moc"
