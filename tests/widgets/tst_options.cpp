/*
 * Drives the settings dialog with mouse clicks in an isolated home and checks what it shows and
 * writes against config.ini, the autostart entry, the wallpaper placement store and the global
 * hotkey state. init makes a fresh home and drops the Config singleton before each test; cleanup
 * deletes the dialog, then Config, then the home. Each test opens its own dialog through open(),
 * after writing any config.ini it needs, so the dialog reads that file. Check boxes are matched to
 * their config keys through kKeyOf.
 */
#include "apppaths.h"
#include "autostart.h"
#include "config.h"
#include "desktop.h"
#include "globalhotkey.h"
#include "isolatedhome.h"
#include "options.h"
#include "registry.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {
using Values = QMap<QString, bool>; // check box → checked

// The boxes that applySavesAndAsksForTheHotkey flips one by one.
const QStringList kBoxes = {QStringLiteral("chk_AutoRun"), QStringLiteral("chk_AutoLogin"),
                            QStringLiteral("chk_ShowTooltip"), QStringLiteral("chk_SoundNotify"),
                            QStringLiteral("chk_Online")};
// The config.ini key each box stands for.
const QMap<QString, QString> kKeyOf = {
    {QStringLiteral("chk_AutoRun"), QStringLiteral("Config/AutoRun")},
    {QStringLiteral("chk_AutoLogin"), QStringLiteral("Config/AutoLogin")},
    {QStringLiteral("chk_ShowTooltip"), QStringLiteral("Config/ShowTooltip")},
    {QStringLiteral("chk_SoundNotify"), QStringLiteral("Config/SoundNotify")},
    {QStringLiteral("chk_Online"), QStringLiteral("Config/OnlineRemind")}};

// An empty array when the file cannot be opened.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Clicks at half the centre's coordinates, a point in the button's top-left quarter.
void click(QWidget* dialog, const QString& name)
{
    auto* button = dialog->findChild<QAbstractButton*>(name);
    // QVERIFY2 records the failure and returns from this helper only.
    QVERIFY2(button, qPrintable(name));
    QVERIFY2(button->isVisible(), qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center() / 2);
}

// A button that is not found reads as unchecked.
bool isChecked(QWidget* dialog, const QString& name)
{
    auto* button = dialog->findChild<QAbstractButton*>(name);
    return button && button->isChecked();
}
} // namespace

// The settings dialog against config.ini, the autostart entry and the registry store of a
// home of the test's own.
class TestOptions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void controlsShowTheConfiguration_data();
    void controlsShowTheConfiguration();
    void applySavesAndAsksForTheHotkey();
    void closingButtons_data();
    void closingButtons();
    void cancelKeepsTheControlsForTheNextOpening();
    void autoRunActsAtTheClick();
    void placementActsAtTheClick_data();
    void placementActsAtTheClick();
    void placementShownAsStored_data();
    void placementShownAsStored();
    void hotkeyLineOnlyWhereThereIsNone_data();
    void hotkeyLineOnlyWhereThereIsNone();
    void hotkeyLineFollowsTheHotkey();

private:
    // Shows a new dialog; config.ini is read now, as the main window's first "设置" does.
    Options* open();

    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<Options> m_dialog;
};

void TestOptions::init()
{
    // Dropping Config makes the next instance() read this home's config.ini.
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    Config::destroy();
}

void TestOptions::cleanup()
{
    // The dialog goes first, then Config, then the home its files live in.
    m_dialog.reset();
    Config::destroy();
    m_home.reset();
}

Options* TestOptions::open()
{
    m_dialog = std::make_unique<Options>();
    m_dialog->show();
    // Only a warning: the test goes on and its own checks decide.
    if (!QTest::qWaitForWindowExposed(m_dialog.get()))
        qWarning("open->dialog not exposed");
    return m_dialog.get();
}

void TestOptions::controlsShowTheConfiguration_data()
{
    QTest::addColumn<QByteArray>("ini"); // empty: no config.ini yet
    QTest::addColumn<Values>("boxes");
    QTest::addColumn<bool>("hide");

    // With no config.ini, closing hides the window and only AutoLogin is off.
    QTest::newRow("first run: built-in defaults") << QByteArray()
                                                  << Values{{"chk_AutoRun", true},
                                                            {"chk_AutoLogin", false},
                                                            {"chk_ShowTooltip", true},
                                                            {"chk_SoundNotify", true},
                                                            {"chk_Online", true}}
                                                  << true;
    QTest::newRow("mixed, close quits")
        << QByteArray("[Config]\nAutoRun=false\nAutoLogin=true\nShowTooltip=false\n"
                      "SoundNotify=true\nOnlineRemind=false\nCloseHide=false\nKeys=ctrl+alt+h\n")
        << Values{{"chk_AutoRun", false},
                  {"chk_AutoLogin", true},
                  {"chk_ShowTooltip", false},
                  {"chk_SoundNotify", true},
                  {"chk_Online", false}}
        << false;
    // A key missing from an existing file reads as false, so the close choice is "退出程序".
    QTest::newRow("file without CloseHide")
        << QByteArray("[Config]\nAutoRun=true\nAutoLogin=false\nShowTooltip=true\n"
                      "SoundNotify=false\nOnlineRemind=true\n")
        << Values{{"chk_AutoRun", true},
                  {"chk_AutoLogin", false},
                  {"chk_ShowTooltip", true},
                  {"chk_SoundNotify", false},
                  {"chk_Online", true}}
        << false;
}

void TestOptions::controlsShowTheConfiguration()
{
    QFETCH(QByteArray, ini);
    QFETCH(Values, boxes);
    QFETCH(bool, hide);

    // The data folder is made before config.ini is written into it.
    if (!ini.isEmpty()) {
        QVERIFY(AppPaths::makePrivateDir(AppPaths::dataRoot()));
        QFile file(AppPaths::configFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }
    Options* dialog = open();
    for (auto it = boxes.cbegin(); it != boxes.cend(); ++it)
        QVERIFY2(isChecked(dialog, it.key()) == it.value(), qPrintable(it.key()));
    QCOMPARE(isChecked(dialog, QStringLiteral("rb_hide")), hide);
    QCOMPARE(isChecked(dialog, QStringLiteral("rb_close")), !hide);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("设置"));
    // Each of the three buttons carries the property module = "button".
    for (const char* name : {"btn_ok", "btn_cancel", "btn_apply"}) {
        auto* button = dialog->findChild<QPushButton*>(QLatin1String(name));
        QVERIFY(button);
        QCOMPARE(button->property("module").toString(), QStringLiteral("button"));
    }
}

void TestOptions::applySavesAndAsksForTheHotkey()
{
    Options* dialog = open();
    QSignalSpy saved(dialog, &Options::saveSig);

    // Every box the other way round, and closing quits.
    Values expected;
    // Each expected value is the opposite of what the dialog showed at opening.
    for (const QString& box : kBoxes) {
        expected.insert(box, !isChecked(dialog, box));
        click(dialog, box);
    }
    click(dialog, QStringLiteral("rb_close"));
    // Clicks alone write nothing.
    QVERIFY(!QFile::exists(AppPaths::configFile()));

    click(dialog, QStringLiteral("btn_apply"));
    QCOMPARE(saved.count(), 1);
    // Apply saves once and leaves the dialog open.
    QVERIFY(dialog->isVisible());
    const QByteArray first = readAll(AppPaths::configFile());
    {
        QSettings ini(AppPaths::configFile(), QSettings::IniFormat);
        for (const QString& box : kBoxes)
            QVERIFY2(ini.value(kKeyOf.value(box)).toBool() == expected.value(box), qPrintable(box));
        QCOMPARE(ini.value(QStringLiteral("Config/CloseHide")).toBool(), false);
        // Keys is written as ctrl+alt+h, though this test never sets it.
        QCOMPARE(ini.value(QStringLiteral("Config/Keys")).toString(), QStringLiteral("ctrl+alt+h"));
    }
    // The Config singleton holds the saved values as well.
    QCOMPARE(Config::instance()->closeHide(), false);
    QCOMPARE(Config::instance()->soundNotify(), expected.value(QStringLiteral("chk_SoundNotify")));

    // Apply again: the same file once more, and the hotkey asked for again.
    QVERIFY(QFile::remove(AppPaths::configFile()));
    click(dialog, QStringLiteral("btn_apply"));
    QCOMPARE(saved.count(), 2);
    // The same bytes are written again after the file is deleted.
    QCOMPARE(readAll(AppPaths::configFile()), first);
}

void TestOptions::closingButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("saves");

    QTest::newRow("OK") << QStringLiteral("btn_ok") << true;
    QTest::newRow("cancel") << QStringLiteral("btn_cancel") << false;
    QTest::newRow("title bar close") << QStringLiteral("closeButton") << false;
}

void TestOptions::closingButtons()
{
    QFETCH(QString, button);
    QFETCH(bool, saves);

    Options* dialog = open();
    QSignalSpy saved(dialog, &Options::saveSig);
    click(dialog, QStringLiteral("chk_AutoLogin"));
    click(dialog, QStringLiteral("rb_close"));
    click(dialog, button);

    // QTRY because closing may pass through the event loop.
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(saved.count(), saves ? 1 : 0);
    QCOMPARE(QFile::exists(AppPaths::configFile()), saves);
    // AutoLogin starts false and closeHide starts true, so each changes only when the button
    // saves.
    QCOMPARE(Config::instance()->autoLogin(), saves);
    QCOMPARE(Config::instance()->closeHide(), !saves);
}

void TestOptions::cancelKeepsTheControlsForTheNextOpening()
{
    Options* dialog = open();
    click(dialog, QStringLiteral("chk_SoundNotify"));
    click(dialog, QStringLiteral("rb_close"));
    click(dialog, QStringLiteral("btn_cancel"));
    QTRY_VERIFY(!dialog->isVisible());
    // Cancel leaves Config at its defaults.
    QVERIFY(Config::instance()->soundNotify());
    QVERIFY(Config::instance()->closeHide());

    // The main window runs the same dialog again.
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // The same dialog object shows the unsaved choices again.
    QVERIFY(!isChecked(dialog, QStringLiteral("chk_SoundNotify")));
    QVERIFY(isChecked(dialog, QStringLiteral("rb_close")));

    // Saved now, the choice left last time is what counts.
    click(dialog, QStringLiteral("btn_ok"));
    QVERIFY(!Config::instance()->soundNotify());
    QVERIFY(!Config::instance()->closeHide());
}

void TestOptions::autoRunActsAtTheClick()
{
    Options* dialog = open();
    QVERIFY(isChecked(dialog, QStringLiteral("chk_AutoRun")));
    // The box starts checked, yet no entry file exists before a click.
    QVERIFY(!QFile::exists(AutoStart::entryFile()));

    click(dialog, QStringLiteral("chk_AutoRun"));
    // Unchecking writes Hidden=true at once; checking again writes Hidden=false.
    QVERIFY(readAll(AutoStart::entryFile()).contains("Hidden=true\n"));
    click(dialog, QStringLiteral("chk_AutoRun"));
    QVERIFY(readAll(AutoStart::entryFile()).contains("Hidden=false\n"));
    // A third click leaves the box unchecked, so Hidden=true is what remains.
    click(dialog, QStringLiteral("chk_AutoRun"));

    // Cancel undoes nothing that acted at the click, and config.ini stays unwritten.
    click(dialog, QStringLiteral("btn_cancel"));
    QVERIFY(readAll(AutoStart::entryFile()).contains("Hidden=true\n"));
    QVERIFY(!QFile::exists(AppPaths::configFile()));
}

void TestOptions::placementActsAtTheClick_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("placement");

    QTest::newRow("centre") << QStringLiteral("rb_middle") << 0;
    QTest::newRow("tile") << QStringLiteral("rb_tile") << 1;
    QTest::newRow("stretch") << QStringLiteral("rb_stretch") << 2;
}

void TestOptions::placementActsAtTheClick()
{
    QFETCH(QString, button);
    QFETCH(int, placement);

    Options* dialog = open();
    // -1 while no placement is stored, and no radio button is checked then.
    QCOMPARE(Desktop::wallpaperPlacement(), -1);
    for (const char* name : {"rb_middle", "rb_tile", "rb_stretch"})
        QVERIFY(!isChecked(dialog, QLatin1String(name)));

    click(dialog, button);
    QCOMPARE(Desktop::wallpaperPlacement(), placement);
    // A click on the button already checked changes nothing.
    click(dialog, button);
    QCOMPARE(Desktop::wallpaperPlacement(), placement);

    click(dialog, QStringLiteral("btn_cancel"));
    // Cancel keeps the placement chosen at the click.
    QCOMPARE(Desktop::wallpaperPlacement(), placement);
}

void TestOptions::placementShownAsStored_data()
{
    QTest::addColumn<QString>("tile"); // empty: nothing stored
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("checked"); // empty: none of the three

    QTest::newRow("never chosen") << QString() << QString() << QString();
    // Tile and style values go to setWallpaperPlacement as strings.
    QTest::newRow("centre") << "0"
                            << "0"
                            << "rb_middle";
    QTest::newRow("stretch") << "0"
                             << "2"
                             << "rb_stretch";
    // Tile "1" selects rb_tile whatever the style.
    QTest::newRow("tile wins over style") << "1"
                                          << "2"
                                          << "rb_tile";
    QTest::newRow("unknown style") << "0"
                                   << "6" << QString();
}

void TestOptions::placementShownAsStored()
{
    QFETCH(QString, tile);
    QFETCH(QString, style);
    QFETCH(QString, checked);

    if (!tile.isEmpty())
        Desktop::setWallpaperPlacement(tile, style);
    Options* dialog = open();
    for (const char* name : {"rb_middle", "rb_tile", "rb_stretch"})
        QVERIFY2(isChecked(dialog, QLatin1String(name)) == (checked == QLatin1String(name)), name);
}

void TestOptions::hotkeyLineOnlyWhereThereIsNone_data()
{
    using A = GlobalHotkey::Availability;
    QTest::addColumn<A>("availability");
    QTest::addColumn<QString>("line"); // empty: nothing shown

    QTest::newRow("not known yet") << A::Unknown << QString();
    // As on an X11 desktop: the dialog looks as it always did.
    QTest::newRow("available") << A::Available << QString();
    QTest::newRow("no route on this desktop")
        << A::Unavailable << QStringLiteral("此桌面无法使用全局热键");
    QTest::newRow("refused by the desktop") << A::Refused << QStringLiteral("桌面未允许全局热键");
}

void TestOptions::hotkeyLineOnlyWhereThereIsNone()
{
    QFETCH(GlobalHotkey::Availability, availability);
    QFETCH(QString, line);

    Options* dialog = open();
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("lbl_hotkey"));
    QVERIFY(label);
    QVERIFY(!label->isVisible()); // nothing before the hotkey is known

    dialog->showHotkeyAvailability(availability);
    // Shown only for Unavailable and Refused.
    QCOMPARE(label->isVisible(), !line.isEmpty());
    if (!line.isEmpty()) {
        QCOMPARE(label->text(), line);
        // Inside the dialog, above the wallpaper group, overlapping nothing.
        auto* wall = dialog->findChild<QWidget*>(QStringLiteral("grp_wall"));
        const QRect rect(label->mapTo(dialog, QPoint(0, 0)), label->size());
        const QRect wallRect(wall->mapTo(dialog, QPoint(0, 0)), wall->size());
        QVERIFY(dialog->rect().contains(rect));
        QVERIFY(!rect.intersects(wallRect));
        // Wide enough for the whole line.
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(line));
    }
}

void TestOptions::hotkeyLineFollowsTheHotkey()
{
    // A Wayland session without a bus: no portal, and offscreen no X connection either.
    auto hotkey = std::make_unique<GlobalHotkey>(true, QDBusConnection(QStringLiteral("none")));
    Options* dialog = open();
    dialog->setHotkey(hotkey.get());
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("lbl_hotkey"));
    QVERIFY(label);
    QVERIFY(!label->isVisible());

    // The answer comes after the registration, while the dialog may already be open.
    QCOMPARE(hotkey->registerHotkey(3, 0x48), GlobalHotkey::Pending);
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), 10000);
    QCOMPARE(label->text(), QStringLiteral("此桌面无法使用全局热键"));

    // With no hotkey to follow, nothing is said about one.
    hotkey.reset();
    dialog->setHotkey(nullptr);
    // Hidden again once there is no hotkey to follow.
    QVERIFY(!label->isVisible());
}

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
