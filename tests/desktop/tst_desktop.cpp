#include "apppaths.h"
#include "autostart.h"
#include "desktop.h"
#include "isolatedhome.h"
#include "registry.h"
#include "wallpapersetter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUrl>
#include <QWidget>

using Calls = QList<QStringList>;
using Placement = WallpaperSetter::Placement;
using Session = WallpaperSetter::Session;

namespace {
// kTricky holds a space, an apostrophe and double quotes, so every desktop's quoting is exercised.
const QString kPlain = QStringLiteral("photo.png");
const QString kTricky = QStringLiteral("my photo it's \"q\".png");

// Two monitors as XFCE 4.12+ lists them, with unrelated properties around.
const char* const kXfceListing = "/backdrop/screen0/monitor0/workspace0/color-style\n"
                                 "/backdrop/screen0/monitor0/workspace0/image-style\n"
                                 "/backdrop/screen0/monitor0/workspace0/last-image\n"
                                 "/backdrop/screen0/monitorHDMI-1/workspace0/last-image\n"
                                 "/backdrop/single-workspace-mode\n";

// Expected argument list of one "gsettings set" call; the value is given as gsettings receives it.
QStringList gset(const QString& schema, const QString& key, const QString& value)
{
    return {QStringLiteral("gsettings"), QStringLiteral("set"), schema, key, value};
}

QStringList gnome(const QString& key, const QString& value)
{
    // Schema shared by the GNOME-family rows; Cinnamon and MATE rows call gset() with their own
    // schemas.
    return gset(QStringLiteral("org.gnome.desktop.background"), key, value);
}

QStringList xfconf(const QStringList& args)
{
    // Prefix of every xfconf-query call on the desktop channel; the record keeps these as separate
    // arguments.
    return QStringList{QStringLiteral("xfconf-query"), QStringLiteral("-c"),
                       QStringLiteral("xfce4-desktop")} +
           args;
}

QStringList xfceStyle(const QString& monitor, const QString& style)
{
    // Style calls carry "-n -t int", so the property is created as an integer when missing; rows
    // pass "1", "2" and "3" for centre, tile and stretch.
    return xfconf({QStringLiteral("-p"),
                   QStringLiteral("/backdrop/screen0/%1/workspace0/image-style").arg(monitor),
                   QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("int"),
                   QStringLiteral("-s"), style});
}

QStringList xfceImage(const QString& monitor, const QString& path)
{
    // Unlike the style call, the image call sets the property without "-n" or "-t".
    return xfconf({QStringLiteral("-p"),
                   QStringLiteral("/backdrop/screen0/%1/workspace0/last-image").arg(monitor),
                   QStringLiteral("-s"), path});
}

// Expected Plasma script that sets the image on every desktop. A negative fillMode leaves the
// FillMode write out, as the Unchosen rows need; rows use 6 for centre, 3 for tile and 0 for
// stretch.
QString plasmaScript(const QString& imageLiteral, int fillMode)
{
    return QStringLiteral("var image = %1; var all = desktops(); "
                          "for (var i = 0; i < all.length; i++) { var d = all[i]; "
                          "d.wallpaperPlugin = \"org.kde.image\"; "
                          "d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"]; "
                          "d.writeConfig(\"Image\", image); %2}")
        .arg(imageLiteral, fillMode < 0
                               ? QString()
                               : QStringLiteral("d.writeConfig(\"FillMode\", %1); ").arg(fillMode));
}

QStringList qdbus(const QString& program, const QString& script)
{
    // A qdbus-style call: program, service, object path, method, then the script as one argument.
    return {program, QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
            QStringLiteral("org.kde.PlasmaShell.evaluateScript"), script};
}

// A stand-in that appends "@@ <name>" and then each argument on its own line to `record`.
// "name!" fails after recording, "name~" hangs; xfconf-query answers -l.
bool writeStub(const QString& binDir, const QString& spec, const QString& record)
{
    QString name = spec;
    QString tail;
    if (name.endsWith(QLatin1Char('!'))) {
        name.chop(1);
        // The exit comes after the recording lines, so a failing tool still shows up in the
        // record.
        tail = QStringLiteral("exit 3\n");
    } else if (name.endsWith(QLatin1Char('~'))) {
        name.chop(1);
        // exec replaces the shell with the sleep, so the tool stays running while the setter waits
        // on it.
        tail = QStringLiteral("exec /bin/sleep 60\n");
    }
    // Writes a "@@ name" line, then one line per argument. The record path is placed inside single
    // quotes, so it must not contain an apostrophe.
    QString script = QStringLiteral("#!/bin/sh\n"
                                    "{ printf '%s\\n' '@@ %1'; for a in \"$@\"; do printf "
                                    "'%s\\n' \"$a\"; done; } >> '%2'\n")
                         .arg(name, record);
    if (name == QLatin1String("xfconf-query")) {
        // "$3" is the argument after "-c xfce4-desktop", which makes this match the xfconf({"-l"})
        // call; the listing is printed without a final newline.
        script += QStringLiteral("if [ \"$3\" = \"-l\" ]; then printf '%s' '") +
                  QString::fromLatin1(kXfceListing) + QStringLiteral("'; fi\n");
    }
    script += tail;
    QFile file(binDir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
        return false;
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner);
}

Calls readRecord(const QString& record)
{
    Calls calls;
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The file ends in a newline, so split() leaves one empty last element that would otherwise
    // become an empty argument.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // A "@@ " line starts a new call; other lines are arguments of the latest call, and lines
    // before the first marker are dropped. For example, "@@ feh\n--no-fehbg\n" gives {{"feh",
    // "--no-fehbg"}}.
    for (const QString& line : qAsConst(lines)) {
        if (line.startsWith(QLatin1String("@@ ")))
            calls.append(QStringList{line.mid(3)});
        else if (!calls.isEmpty())
            calls.last().append(line);
    }
    return calls;
}

// A folder with a picture, a bin folder of stand-ins and the record they write.
struct Sandbox
{
    QTemporaryDir dir;
    QString bin() const { return dir.filePath(QStringLiteral("bin")); }
    QString record() const { return dir.filePath(QStringLiteral("record.txt")); }

    QString picture(const QString& name) const
    {
        // The file only needs to exist; wallpaperNeedsAnExistingPicture shows that a missing path
        // is refused before any tool runs.
        QDir(dir.path()).mkpath(QStringLiteral("pics"));
        const QString path = dir.filePath(QStringLiteral("pics/") + name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("not really a png");
        return path;
    }

    bool tools(const QStringList& specs) const
    {
        // Created even for an empty spec list, so PATH points at an existing but empty folder and
        // no system tool can be found.
        QDir(dir.path()).mkpath(QStringLiteral("bin"));
        for (const QString& spec : specs) {
            if (!writeStub(bin(), spec, record()))
                return false;
        }
        return true;
    }

    QProcessEnvironment environment(const QString& desktop, const QString& session) const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), bin());
        if (!desktop.isEmpty())
            env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        if (!session.isEmpty())
            env.insert(QStringLiteral("DESKTOP_SESSION"), session);
        return env;
    }

    Calls expand(Calls calls) const
    {
        // Puts the sandbox path in place of %DIR%, because expected rows are built in _data()
        // before the sandbox exists.
        for (QStringList& call : calls) {
            for (QString& arg : call)
                arg.replace(QLatin1String("%DIR%"), dir.path());
        }
        return calls;
    }
};
} // namespace

// Wallpaper setting against recording stand-ins of each desktop's tools, the placement and
// auto-run stores, the URL opener's filter and the window arithmetic.
class TestDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void detectSession_data();
    void detectSession();
    void wallpaper_data();
    void wallpaper();
    void wallpaperNeedsAnExistingPicture();
    void wallpaperToolTimesOut();
    void wallpaperFromPoolThreadUsesStoredPlacement();
    void placementNeverChosenIsLeftToTheDesktop();

    void placement_data();
    void placement();

    void execValue_data();
    void execValue();
    void autoRunOnOffOn();
    void firstRunSwitchesAutoRunOnOnce();

    void openUrl_data();
    void openUrl();

    void centeredPosition_data();
    void centeredPosition();
    void centerWindowUsesPrimaryScreen();
    void workAreaIsAvailableGeometry();
    void osVersionNameAppends();

private:
    // Checked in initTestCase(); the autostart tests read their entry file through it.
    IsolatedHome m_home;
};

void TestDesktop::initTestCase()
{
    QVERIFY(m_home.isValid());
}

void TestDesktop::detectSession_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("session");
    QTest::addColumn<int>("expected");

    // Session is stored as int so the column needs no registered enum type.
    const auto add = [](const char* tag, const char* desktop, const char* session, Session s) {
        QTest::newRow(tag) << QString::fromLatin1(desktop) << QString::fromLatin1(session)
                           << int(s);
    };
    add("GNOME", "GNOME", "", Session::Gnome);
    add("ubuntu:GNOME", "ubuntu:GNOME", "", Session::Gnome);
    add("Unity", "Unity", "", Session::Gnome);
    add("X-Cinnamon", "X-Cinnamon", "", Session::Cinnamon);
    add("MATE", "MATE", "", Session::Mate);
    add("KDE", "KDE", "plasma", Session::Plasma);
    add("XFCE", "XFCE", "", Session::Xfce);
    add("LXQt", "LXQt", "", Session::Lxqt);
    add("LXDE", "LXDE", "", Session::Lxde);
    // XDG_CURRENT_DESKTOP is a colon-separated list; an unknown first entry is passed over for a
    // later known one.
    add("unknown first in the list", "Foo:KDE", "", Session::Plasma);
    add("session only", "", "xfce", Session::Xfce);
    // Only the last path component of the session counts; the next row shows a ".desktop" suffix
    // is dropped too.
    add("session as a path", "", "/usr/share/xsessions/plasma", Session::Plasma);
    add("session file name", "", "mate.desktop", Session::Mate);
    // When both are set and XDG_CURRENT_DESKTOP is known, it decides over DESKTOP_SESSION.
    add("desktop wins over session", "LXQt", "gnome", Session::Lxqt);
    // Anything unrecognised, or nothing at all, falls back to the plain X11 tools.
    add("unknown desktop", "sway", "sway", Session::PlainX11);
    add("nothing", "", "", Session::PlainX11);
}

void TestDesktop::detectSession()
{
    QFETCH(QString, desktop);
    QFETCH(QString, session);
    QFETCH(int, expected);
    QProcessEnvironment env;
    if (!desktop.isEmpty())
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    if (!session.isEmpty())
        env.insert(QStringLiteral("DESKTOP_SESSION"), session);
    QCOMPARE(int(WallpaperSetter::detectSession(env)), expected);
}

void TestDesktop::wallpaper_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("session");
    QTest::addColumn<int>("placement");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QStringList>("tools");
    QTest::addColumn<Calls>("expected");
    QTest::addColumn<bool>("result");

    // Paths and URIs keep %DIR% until the wallpaper() test expands them against its sandbox.
    const QString plain = QStringLiteral("%DIR%/pics/photo.png");
    const QString tricky = QStringLiteral("%DIR%/pics/my photo it's \"q\".png");
    const QString plainUri = QStringLiteral("file://%DIR%/pics/photo.png");
    // Spaces and double quotes are percent-encoded in the URI; the apostrophe stays as it is.
    const QString trickyUri = QStringLiteral("file://%DIR%/pics/my%20photo%20it's%20%22q%22.png");
    const QString plainGUri = QStringLiteral("'file://%DIR%/pics/photo.png'");
    // gsettings values are single-quoted GVariant strings, so the apostrophe gets a backslash
    // inside them.
    const QString trickyGUri =
        QStringLiteral("'file://%DIR%/pics/my%20photo%20it\\'s%20%22q%22.png'");
    const QString gsettings = QStringLiteral("gsettings");
    const QString centre = QStringLiteral("'centered'");
    const QString tile = QStringLiteral("'wallpaper'");
    const QString stretch = QStringLiteral("'stretched'");
    // Placements travel as ints in the data table.
    const int C = int(Placement::Centre);
    const int T = int(Placement::Tile);
    const int S = int(Placement::Stretch);
    // Never chosen: each desktop keeps its own option; only the picture changes.
    const int U = int(Placement::Unchosen);

    // GNOME and its relatives.
    QTest::newRow("gnome centre") << "GNOME" << QString() << C << kPlain << QStringList{gsettings}
                                  << Calls{gnome("picture-options", centre),
                                           gnome("picture-uri", plainGUri),
                                           gnome("picture-uri-dark", plainGUri)}
                                  << true;
    QTest::newRow("ubuntu tile, quotes and spaces")
        << "ubuntu:GNOME" << QString() << T << kTricky << QStringList{gsettings}
        << Calls{gnome("picture-options", tile), gnome("picture-uri", trickyGUri),
                 gnome("picture-uri-dark", trickyGUri)}
        << true;
    QTest::newRow("unity stretch")
        << "Unity" << QString() << S << kPlain << QStringList{gsettings}
        << Calls{gnome("picture-options", stretch), gnome("picture-uri", plainGUri),
                 gnome("picture-uri-dark", plainGUri)}
        << true;
    QTest::newRow("gnome unchosen keeps its picture-options")
        << "GNOME" << QString() << U << kPlain << QStringList{gsettings}
        << Calls{gnome("picture-uri", plainGUri), gnome("picture-uri-dark", plainGUri)} << true;
    // Every gsettings call exits with 3: the failed picture-options is passed over, but the failed
    // picture-uri stops the run, so picture-uri-dark is never called and the result is false.
    QTest::newRow("gnome refuses the picture")
        << "GNOME" << QString() << C << kPlain << QStringList{QStringLiteral("gsettings!")}
        << Calls{gnome("picture-options", centre), gnome("picture-uri", plainGUri)} << false;
    // No tool on PATH: nothing runs and the call fails.
    QTest::newRow("gnome without gsettings")
        << "GNOME" << QString() << C << kPlain << QStringList{} << Calls{} << false;

    const QString cinnamon = QStringLiteral("org.cinnamon.desktop.background");
    // Cinnamon gets no picture-uri-dark call.
    QTest::newRow("cinnamon stretch, quotes and spaces")
        << "X-Cinnamon" << QString() << S << kTricky << QStringList{gsettings}
        << Calls{gset(cinnamon, QStringLiteral("picture-options"), stretch),
                 gset(cinnamon, QStringLiteral("picture-uri"), trickyGUri)}
        << true;
    const QString mate = QStringLiteral("org.mate.background");
    // MATE takes a plain path in picture-filename rather than a file URI, still GVariant-quoted.
    QTest::newRow("mate tile, quotes and spaces")
        << "MATE" << QString() << T << kTricky << QStringList{gsettings}
        << Calls{gset(mate, QStringLiteral("picture-options"), tile),
                 gset(mate, QStringLiteral("picture-filename"),
                      QStringLiteral("'%DIR%/pics/my photo it\\'s \"q\".png'"))}
        << true;
    QTest::newRow("mate centre") << "MATE" << QString() << C << kPlain << QStringList{gsettings}
                                 << Calls{gset(mate, QStringLiteral("picture-options"), centre),
                                          gset(mate, QStringLiteral("picture-filename"),
                                               QStringLiteral("'%DIR%/pics/photo.png'"))}
                                 << true;

    // Plasma: qdbus6, then qdbus, then dbus-send.
    const QString qdbusName = QStringLiteral("qdbus");
    // The script receives the URI as a double-quoted literal; it holds no bare double quote
    // because the URI encodes them as %22.
    const QString trickyLiteral = QLatin1Char('"') + trickyUri + QLatin1Char('"');
    const QString plainLiteral = QLatin1Char('"') + plainUri + QLatin1Char('"');
    QTest::newRow("plasma centre, quotes and spaces")
        << "KDE" << QString() << C << kTricky << QStringList{qdbusName}
        << Calls{qdbus(qdbusName, plasmaScript(trickyLiteral, 6))} << true;
    // With all three tools present, only qdbus6 is called.
    QTest::newRow("plasma tile prefers qdbus6")
        << "KDE" << QString() << T << kPlain
        << QStringList{QStringLiteral("qdbus6"), qdbusName, QStringLiteral("dbus-send")}
        << Calls{qdbus(QStringLiteral("qdbus6"), plasmaScript(plainLiteral, 3))} << true;
    // Detected from DESKTOP_SESSION alone; dbus-send gets the script as one argument with a
    // "string:" prefix.
    QTest::newRow("plasma stretch over dbus-send")
        << QString() << "plasma" << S << kPlain << QStringList{QStringLiteral("dbus-send")}
        << Calls{{QStringLiteral("dbus-send"), QStringLiteral("--session"),
                  QStringLiteral("--dest=org.kde.plasmashell"),
                  QStringLiteral("--type=method_call"), QStringLiteral("--print-reply"),
                  QStringLiteral("/PlasmaShell"),
                  QStringLiteral("org.kde.PlasmaShell.evaluateScript"),
                  QStringLiteral("string:") + plasmaScript(plainLiteral, 0)}}
        << true;
    // -1 leaves FillMode out of the script, so Plasma keeps its own mode.
    QTest::newRow("plasma unchosen keeps its fill mode")
        << "KDE" << QString() << U << kPlain << QStringList{qdbusName}
        << Calls{qdbus(qdbusName, plasmaScript(plainLiteral, -1))} << true;
    QTest::newRow("plasma without a d-bus tool")
        << "KDE" << QString() << C << kPlain << QStringList{} << Calls{} << false;

    // XFCE: every monitor's picture found by listing the channel.
    const QString m0 = QStringLiteral("monitor0");
    const QString m1 = QStringLiteral("monitorHDMI-1");
    const QStringList xfconfTool{QStringLiteral("xfconf-query")};
    // The listing call comes first in every XFCE row. Each monitor with a last-image property then
    // gets a style call and an image call, in listing order, even monitorHDMI-1, whose listing has
    // no image-style entry.
    const QStringList list = xfconf({QStringLiteral("-l")});
    QTest::newRow("xfce centre") << "XFCE" << QString() << C << kPlain << xfconfTool
                                 << Calls{list, xfceStyle(m0, QStringLiteral("1")),
                                          xfceImage(m0, plain), xfceStyle(m1, QStringLiteral("1")),
                                          xfceImage(m1, plain)}
                                 << true;
    QTest::newRow("xfce tile") << "XFCE" << QString() << T << kPlain << xfconfTool
                               << Calls{list, xfceStyle(m0, QStringLiteral("2")),
                                        xfceImage(m0, plain), xfceStyle(m1, QStringLiteral("2")),
                                        xfceImage(m1, plain)}
                               << true;
    QTest::newRow("xfce stretch, quotes and spaces")
        << QString() << "xfce" << S << kTricky << xfconfTool
        << Calls{list, xfceStyle(m0, QStringLiteral("3")), xfceImage(m0, tricky),
                 xfceStyle(m1, QStringLiteral("3")), xfceImage(m1, tricky)}
        << true;
    // Unchosen drops the style calls and keeps the image calls.
    QTest::newRow("xfce unchosen keeps its image style")
        << "XFCE" << QString() << U << kPlain << xfconfTool
        << Calls{list, xfceImage(m0, plain), xfceImage(m1, plain)} << true;
    QTest::newRow("xfce without xfconf-query")
        << "XFCE" << QString() << C << kPlain << QStringList{} << Calls{} << false;

    // pcmanfm for LXQt and LXDE.
    QTest::newRow("lxqt tile, quotes and spaces")
        << "LXQt" << QString() << T << kTricky << QStringList{QStringLiteral("pcmanfm-qt")}
        << Calls{{QStringLiteral("pcmanfm-qt"), QStringLiteral("--set-wallpaper=") + tricky,
                  QStringLiteral("--wallpaper-mode=tile")}}
        << true;
    // LXDE uses pcmanfm, LXQt pcmanfm-qt; the path goes unquoted inside one "--set-wallpaper="
    // argument.
    QTest::newRow("lxde centre") << "LXDE" << QString() << C << kPlain
                                 << QStringList{QStringLiteral("pcmanfm")}
                                 << Calls{{QStringLiteral("pcmanfm"),
                                           QStringLiteral("--set-wallpaper=") + plain,
                                           QStringLiteral("--wallpaper-mode=center")}}
                                 << true;
    QTest::newRow("lxqt stretch") << "LXQt" << QString() << S << kPlain
                                  << QStringList{QStringLiteral("pcmanfm-qt")}
                                  << Calls{{QStringLiteral("pcmanfm-qt"),
                                            QStringLiteral("--set-wallpaper=") + plain,
                                            QStringLiteral("--wallpaper-mode=stretch")}}
                                  << true;

    // Unchosen drops the --wallpaper-mode argument.
    QTest::newRow("lxqt unchosen keeps its mode")
        << "LXQt" << QString() << U << kPlain << QStringList{QStringLiteral("pcmanfm-qt")}
        << Calls{{QStringLiteral("pcmanfm-qt"), QStringLiteral("--set-wallpaper=") + plain}}
        << true;

    // A plain X server, or a desktop we do not know.
    const QString xw = QStringLiteral("xwallpaper");
    const QString feh = QStringLiteral("feh");
    // With both tools present, only xwallpaper is called.
    QTest::newRow("x11 centre") << QString() << QString() << C << kPlain << QStringList{xw, feh}
                                << Calls{{xw, QStringLiteral("--center"), plain}} << true;
    // A bare X server has no option of its own to keep.
    QTest::newRow("x11 unchosen centres")
        << QString() << QString() << U << kPlain << QStringList{xw}
        << Calls{{xw, QStringLiteral("--center"), plain}} << true;
    // The tricky path is passed as a single argument, with no shell quoting.
    QTest::newRow("x11 tile, quotes and spaces")
        << QString() << QString() << T << kTricky << QStringList{xw}
        << Calls{{xw, QStringLiteral("--tile"), tricky}} << true;
    // An unknown desktop uses the same X11 tools as an empty environment.
    QTest::newRow("unknown desktop stretch")
        << "sway" << QString() << S << kPlain << QStringList{xw}
        << Calls{{xw, QStringLiteral("--stretch"), plain}} << true;
    // feh always gets --no-fehbg; stretch maps to --bg-scale.
    QTest::newRow("feh centre") << QString() << QString() << C << kPlain << QStringList{feh}
                                << Calls{{feh, QStringLiteral("--no-fehbg"),
                                          QStringLiteral("--bg-center"), plain}}
                                << true;
    QTest::newRow("feh tile") << QString() << QString() << T << kPlain << QStringList{feh}
                              << Calls{{feh, QStringLiteral("--no-fehbg"),
                                        QStringLiteral("--bg-tile"), plain}}
                              << true;
    QTest::newRow("feh stretch") << QString() << QString() << S << kTricky << QStringList{feh}
                                 << Calls{{feh, QStringLiteral("--no-fehbg"),
                                           QStringLiteral("--bg-scale"), tricky}}
                                 << true;
    // The failing tool is still recorded, but the result is false.
    QTest::newRow("x11 tool fails")
        << QString() << QString() << C << kPlain << QStringList{QStringLiteral("xwallpaper!")}
        << Calls{{xw, QStringLiteral("--center"), plain}} << false;
    QTest::newRow("x11 without tools")
        << QString() << QString() << C << kPlain << QStringList{} << Calls{} << false;
}

// Builds a fresh sandbox per row, runs one setWallpaper() and compares the result and the full
// record.
void TestDesktop::wallpaper()
{
    QFETCH(QString, desktop);
    QFETCH(QString, session);
    QFETCH(int, placement);
    QFETCH(QString, picture);
    QFETCH(QStringList, tools);
    QFETCH(Calls, expected);
    QFETCH(bool, result);

    Sandbox box;
    QVERIFY(box.tools(tools));
    const QString path = box.picture(picture);
    const WallpaperSetter setter(box.environment(desktop, session));
    QCOMPARE(setter.setWallpaper(path, Placement(placement)), result);
    QCOMPARE(readRecord(box.record()), box.expand(expected));
}

// Both a missing file and an empty path must be refused before gsettings is run, so the record
// stays empty.
void TestDesktop::wallpaperNeedsAnExistingPicture()
{
    Sandbox box;
    QVERIFY(box.tools({QStringLiteral("gsettings")}));
    const WallpaperSetter setter(box.environment(QStringLiteral("GNOME"), QString()));
    QVERIFY(
        !setter.setWallpaper(box.dir.filePath(QStringLiteral("missing.png")), Placement::Centre));
    QVERIFY(!setter.setWallpaper(QString(), Placement::Centre));
    QCOMPARE(readRecord(box.record()), Calls{});
}

void TestDesktop::wallpaperToolTimesOut()
{
    Sandbox box;
    QVERIFY(box.tools({QStringLiteral("xwallpaper~")}));
    const QString path = box.picture(kPlain);
    WallpaperSetter setter(box.environment(QString(), QString()));
    setter.setTimeout(300);
    QVERIFY(!setter.setWallpaper(path, Placement::Centre));
}

// Desktop::setWallpaper() takes no placement or environment: it reads the stored placement and the
// process environment, here from a thread-pool thread.
void TestDesktop::wallpaperFromPoolThreadUsesStoredPlacement()
{
    Sandbox box;
    QVERIFY(box.tools({QStringLiteral("xwallpaper")}));
    const QString path = box.picture(kTricky);
    // Tile "0" with style "2" reads back as 2, which is stretch, hence the "--stretch" expected
    // below.
    Desktop::setWallpaperPlacement(QStringLiteral("0"), QStringLiteral("2"));

    // Desktop::setWallpaper() reads the process environment, as the big clock's call does.
    const QByteArray oldPath = qgetenv("PATH");
    const QByteArray oldDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    const QByteArray oldSession = qgetenv("DESKTOP_SESSION");
    qputenv("PATH", box.bin().toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    bool ok = false;
    QThreadPool::globalInstance()->start([&ok, path] { ok = Desktop::setWallpaper(path); });
    // waitForDone() blocks for at most 60000 ms; ok is read only once done is true.
    const bool done = QThreadPool::globalInstance()->waitForDone(60000);
    // Restored before any check, so a failed QVERIFY cannot leave the process environment changed.
    // A variable that was empty or unset is left unset.
    qputenv("PATH", oldPath);
    if (!oldDesktop.isEmpty())
        qputenv("XDG_CURRENT_DESKTOP", oldDesktop);
    if (!oldSession.isEmpty())
        qputenv("DESKTOP_SESSION", oldSession);

    QVERIFY(done);
    QVERIFY(ok);
    QCOMPARE(readRecord(box.record()),
             (Calls{{QStringLiteral("xwallpaper"), QStringLiteral("--stretch"), path}}));
}

void TestDesktop::placementNeverChosenIsLeftToTheDesktop()
{
    // With both stored values gone, the placement reads as -1, which maps to Unchosen.
    Registry::remove(Registry::desktopKey, QStringLiteral("TileWallpaper"));
    Registry::remove(Registry::desktopKey, QStringLiteral("WallpaperStyle"));
    QCOMPARE(Desktop::wallpaperPlacement(), -1);
    QCOMPARE(WallpaperSetter::placementFromValue(Desktop::wallpaperPlacement()),
             Placement::Unchosen);

    // One chosen value is a choice: the other reads as its default.
    Registry::setValue(Registry::desktopKey, QStringLiteral("WallpaperStyle"), QStringLiteral("2"));
    // Only WallpaperStyle is set, yet the result is 2, so one stored value counts as a choice.
    QCOMPARE(Desktop::wallpaperPlacement(), 2);
    Registry::remove(Registry::desktopKey, QStringLiteral("WallpaperStyle"));
}

void TestDesktop::placement_data()
{
    QTest::addColumn<QString>("tile");
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("expected");

    QTest::newRow("centre") << "0"
                            << "0" << 0;
    QTest::newRow("tile") << "1"
                          << "0" << 1;
    QTest::newRow("stretch") << "0"
                             << "2" << 2;
    // A tile value of "1" gives 1 whatever the style.
    QTest::newRow("tile wins over stretch") << "1"
                                            << "2" << 1;
    // A style with no named meaning is returned as its number.
    QTest::newRow("other style passes through") << "0"
                                                << "10" << 10;
}

void TestDesktop::placement()
{
    QFETCH(QString, tile);
    QFETCH(QString, style);
    QFETCH(int, expected);

    Desktop::setWallpaperPlacement(tile, style);
    QCOMPARE(Desktop::wallpaperPlacement(), expected);

    const QVariant storedTile =
        Registry::value(Registry::desktopKey, QStringLiteral("TileWallpaper"));
    const QVariant storedStyle =
        Registry::value(Registry::desktopKey, QStringLiteral("WallpaperStyle"));
    // Both values must be stored as strings, not converted to integers.
    QCOMPARE(storedTile.typeId(), QMetaType::QString);
    QCOMPARE(storedTile.toString(), tile);
    QCOMPARE(storedStyle.typeId(), QMetaType::QString);
    QCOMPARE(storedStyle.toString(), style);
}

void TestDesktop::execValue_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");

    // Plain paths pass through unchanged. A space, an apostrophe or a double quote wraps the path
    // in double quotes. Inside the quotes, '"' and '$' get two backslashes in front, and one
    // backslash becomes four. A '%' is doubled, with no quoting.
    QTest::newRow("plain") << "/usr/bin/veredod"
                           << "/usr/bin/veredod";
    QTest::newRow("spaces") << "/opt/my apps/veredod"
                            << "\"/opt/my apps/veredod\"";
    QTest::newRow("single quote") << "/opt/it's/veredod"
                                  << "\"/opt/it's/veredod\"";
    QTest::newRow("double quote") << "/opt/a\"b/veredod"
                                  << "\"/opt/a\\\\\"b/veredod\"";
    QTest::newRow("dollar") << "/opt/$x/veredod"
                            << "\"/opt/\\\\$x/veredod\"";
    QTest::newRow("backslash") << "/opt/a\\b/veredod"
                               << "\"/opt/a\\\\\\\\b/veredod\"";
    QTest::newRow("percent") << "/opt/100%/veredod"
                             << "/opt/100%%/veredod";
}

void TestDesktop::execValue()
{
    QFETCH(QString, program);
    QFETCH(QString, expected);
    QCOMPARE(AutoStart::execValue(program), expected);
}

void TestDesktop::autoRunOnOffOn()
{
    // The entry lives under the isolated home, so turning auto-run on and off does not touch the
    // real user's autostart folder.
    const QString file = m_home.filePath(QStringLiteral("config/autostart/kalvoapp.desktop"));
    const QString program = QCoreApplication::applicationFilePath();
    const auto read = [&file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n')
                                           : QStringList();
    };
    const QString exec = QStringLiteral("Exec=") + program;
    // The Exec line below is expected unquoted, which holds only for a path without spaces.
    QVERIFY2(!program.contains(QLatin1Char(' ')), "the test binary's path needs no quoting");

    // Turning auto-run on must log this debug line, with the program quoted; QTest fails the test
    // if it does not appear.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("setAutoRun \"%1\"").arg(program)));
    Desktop::setAutoRun(true);
    QStringList lines = read();
    QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
    QVERIFY(lines.contains(QStringLiteral("Type=Application")));
    QVERIFY(lines.contains(QStringLiteral("Name=veredod")));
    QVERIFY(lines.contains(exec));
    QVERIFY(lines.contains(QStringLiteral("Hidden=false")));
    QVERIFY(lines.contains(QStringLiteral("X-GNOME-Autostart-enabled=true")));

    // Turning it off rewrites the same entry with Hidden=true and autostart disabled, keeping the
    // Exec line.
    Desktop::setAutoRun(false);
    lines = read();
    QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
    QVERIFY(lines.contains(exec));
    QVERIFY(lines.contains(QStringLiteral("Hidden=true")));
    QVERIFY(!lines.contains(QStringLiteral("Hidden=false")));
    QVERIFY(lines.contains(QStringLiteral("X-GNOME-Autostart-enabled=false")));

    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("setAutoRun \"%1\"").arg(program)));
    Desktop::setAutoRun(true);
    lines = read();
    QVERIFY(lines.contains(QStringLiteral("Hidden=false")));
    QVERIFY(!lines.contains(QStringLiteral("Hidden=true")));

    // An entry for a program in a folder with spaces carries the quoted Exec line.
    const QStringList spaced =
        QString::fromUtf8(AutoStart::entry(QStringLiteral("/opt/my apps/veredod"), true))
            .split('\n');
    // entry() builds the text without writing it, so a spaced path can be checked without
    // installing a program there.
    QVERIFY(spaced.contains(QStringLiteral("Exec=\"/opt/my apps/veredod\"")));
}

void TestDesktop::firstRunSwitchesAutoRunOnOnce()
{
    const QString file = m_home.filePath(QStringLiteral("config/autostart/kalvoapp.desktop"));
    // Removed first, so the first-run call sees no entry.
    QFile::remove(file);
    const auto hidden = [&file] {
        QFile f(file);
        // Looks for "Hidden=true" as a whole line in the middle of the file, not as part of
        // another key.
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("\nHidden=true\n");
    };

    // With no entry present, the first-run call creates an enabled one and returns true.
    QVERIFY(Desktop::setAutoRunOnFirstRun());
    QVERIFY(QFile::exists(file));
    QVERIFY(!hidden());

    // The user switches it off; later starts without a config.ini leave it off.
    Desktop::setAutoRun(false);
    QVERIFY(hidden());
    // Once the entry exists, later first-run calls return false and leave the user's choice of
    // "off" in place.
    QVERIFY(!Desktop::setAutoRunOnFirstRun());
    QVERIFY(!Desktop::setAutoRunOnFirstRun());
    QVERIFY(hidden());
}

void TestDesktop::openUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("handed");

    // Only http and https URLs with a host reach the opener. The scheme and host are lower-cased,
    // while the path and query are kept as given.
    QTest::newRow("http") << "http://127.0.0.1:18090/site"
                          << "http://127.0.0.1:18090/site";
    QTest::newRow("upper-case HTTPS") << "HTTPS://Example.org/u/demo?x=1"
                                      << "https://example.org/u/demo?x=1";
    // Other schemes, relative text, an empty string and a hostless http URL are refused without
    // calling the opener.
    QTest::newRow("file") << "file:///etc/passwd"
                          << "";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("mailto") << "mailto:someone@example.org"
                            << "";
    QTest::newRow("relative") << "www.example.org/page"
                              << "";
    QTest::newRow("http without host") << "http:///path"
                                       << "";
}

void TestDesktop::openUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, handed);

    QStringList opened;
    // The test opener records what it receives and reports success; it is cleared afterwards so
    // later tests get the default opener.
    Desktop::setUrlOpener([&opened](const QUrl& u) {
        opened << u.toString();
        return true;
    });
    const bool ok = Desktop::openUrl(url);
    Desktop::setUrlOpener({});

    // openUrl() returns true exactly when the URL was handed to the opener, and the opener got it
    // once.
    QCOMPARE(ok, !handed.isEmpty());
    QCOMPARE(opened, handed.isEmpty() ? QStringList() : QStringList{handed});
}

void TestDesktop::centeredPosition_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("expected");

    // x = left + (width - w) / 2 and y = top + (height - h) / 2 - 100, with integer division. For
    // 301x201: (800 - 301) / 2 = 249 and (600 - 201) / 2 - 100 = 99.
    const QRect screen(0, 0, 800, 600);
    QTest::newRow("odd sizes truncate") << screen << QSize(301, 201) << QPoint(249, 99);
    QTest::newRow("full screen") << screen << QSize(800, 600) << QPoint(0, -100);
    // Division truncates toward zero: (800 - 1001) / 2 = -100 and (600 - 801) / 2 - 100 = -200.
    QTest::newRow("larger than the screen truncates toward zero")
        << screen << QSize(1001, 801) << QPoint(-100, -200);
    // The screen's origin is added: 1920 + 320 = 2240 and 272 - 100 = 172.
    QTest::newRow("screen not at the origin")
        << QRect(1920, 0, 1280, 1024) << QSize(640, 480) << QPoint(2240, 172);
}

void TestDesktop::centeredPosition()
{
    QFETCH(QRect, screen);
    QFETCH(QSize, size);
    QFETCH(QPoint, expected);
    QCOMPARE(Desktop::centeredPosition(screen, size), expected);
}

void TestDesktop::centerWindowUsesPrimaryScreen()
{
    // Same formula as centeredPosition(), applied to the primary screen's full geometry rather
    // than its available area.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget widget;
    widget.resize(301, 201);
    Desktop::centerWindow(&widget);
    QCOMPARE(widget.pos(), QPoint(screen.x() + (screen.width() - 301) / 2,
                                  screen.y() + (screen.height() - 201) / 2 - 100));
    // Called with no widget; the test only requires that it returns.
    Desktop::centerWindow(nullptr);
}

void TestDesktop::workAreaIsAvailableGeometry()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(!available.isEmpty());
    // workArea() must equal the primary screen's available geometry, which must not be empty.
    QCOMPARE(Desktop::workArea(), available);
}

void TestDesktop::osVersionNameAppends()
{
    QString name = QStringLiteral("OS: ");
    // osVersionName() appends to the given text and returns true. The result must keep the prefix,
    // then the pretty product name, include the kernel version and end with the word size.
    QVERIFY(Desktop::osVersionName(name));
    QVERIFY2(name.startsWith(QStringLiteral("OS: ") + QSysInfo::prettyProductName()),
             qPrintable(name));
    QVERIFY2(name.contains(QSysInfo::kernelVersion()), qPrintable(name));
    QVERIFY2(name.endsWith(QSysInfo::WordSize == 64 ? QStringLiteral(", 64-bit")
                                                    : QStringLiteral(", 32-bit")),
             qPrintable(name));
}

// A full application is needed here because the tests use QWidget and QScreen.
QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
