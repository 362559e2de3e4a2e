/*
 * Checks how Desktop::chooseQtPlatform turns an environment and an argument list into a Qt
 * platform name, and how Desktop::applyQtPlatformChoice acts on the real process environment. The
 * data function builds rows of variables, arguments and the expected name. The test function turns
 * each row's variables into a QProcessEnvironment with the local helper and compares the result.
 * The rows expect "xcb" only for a Wayland session that also has an X display and no platform
 * chosen by variable or argument, and an empty string otherwise. The second test sets real
 * variables, so it changes this process's environment for whatever runs after it.
 */
#include "platformchoice.h"

#include <QProcessEnvironment>
#include <QTest>

namespace {
using Variables = QMap<QString, QString>;

// Starts from an empty QProcessEnvironment rather than the system one, so the host's own session
// variables never reach chooseQtPlatform and each row sees exactly its listed variables.
QProcessEnvironment environment(const Variables& variables)
{
    QProcessEnvironment env;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}
} // namespace

// Which Qt platform the program asks for before its application object exists.
class TestPlatformChoice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void choosesXcbOnlyForWaylandLeftToQt_data();
    void choosesXcbOnlyForWaylandLeftToQt();
    void appliedToTheEnvironment();
};

void TestPlatformChoice::choosesXcbOnlyForWaylandLeftToQt_data()
{
    QTest::addColumn<Variables>("env");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("platform"); // empty: Qt's own choice

    // One X display value is shared by the rows that have an X server; every row expecting xcb
    // sets it.
    const QString x = QStringLiteral(":0");
    // Holds only the program name, so no platform argument is present.
    const QStringList plain{QStringLiteral("veredod")};

    QTest::newRow("X11 session") << Variables{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", x}} << plain
                                 << QString();
    // In these rows, either a session type of wayland or a WAYLAND_DISPLAY alone counts as a
    // Wayland session.
    QTest::newRow("wayland session type")
        << Variables{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", x}} << plain
        << QStringLiteral("xcb");
    QTest::newRow("wayland display only")
        << Variables{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", x}} << plain
        << QStringLiteral("xcb");
    // The session type is expected to match whatever its case.
    QTest::newRow("session type in capitals")
        << Variables{{"XDG_SESSION_TYPE", "Wayland"}, {"DISPLAY", x}} << plain
        << QStringLiteral("xcb");
    // Only Wayland leads to xcb: a tty session, even with an X display, is left to Qt.
    QTest::newRow("tty session, X display")
        << Variables{{"XDG_SESSION_TYPE", "tty"}, {"DISPLAY", x}} << plain << QString();
    QTest::newRow("nothing set") << Variables{} << plain << QString();
    // The user's choice stands, whatever it is.
    QTest::newRow("QT_QPA_PLATFORM chosen") << Variables{{"XDG_SESSION_TYPE", "wayland"},
                                                         {"DISPLAY", x},
                                                         {"QT_QPA_PLATFORM", "wayland"}}
                                            << plain << QString();
    QTest::newRow("QT_QPA_PLATFORM empty is no choice")
        << Variables{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", x}, {"QT_QPA_PLATFORM", ""}}
        << plain << QStringLiteral("xcb");
    QTest::newRow("-platform argument")
        << Variables{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", x}}
        << QStringList{QStringLiteral("veredod"), QStringLiteral("-platform"),
                       QStringLiteral("wayland")}
        << QString();
    QTest::newRow("--platform argument")
        << Variables{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", x}}
        << QStringList{QStringLiteral("veredod"), QStringLiteral("--platform"),
                       QStringLiteral("offscreen")}
        << QString();
    // The first entry is the program name and is not read as an option, so a program named
    // -platform still gets xcb.
    QTest::newRow("program called -platform")
        << Variables{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", x}}
        << QStringList{QStringLiteral("-platform")} << QStringLiteral("xcb");
    // An argument reading xcb counts as no choice unless it follows -platform or --platform.
    QTest::newRow("other arguments")
        << Variables{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", x}}
        << QStringList{QStringLiteral("veredod"), QStringLiteral("--minimized"),
                       QStringLiteral("xcb")}
        << QStringLiteral("xcb");
    // No XWayland: xcb could not open a window at all.
    QTest::newRow("wayland without X display")
        << Variables{{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}} << plain
        << QString();
}

void TestPlatformChoice::choosesXcbOnlyForWaylandLeftToQt()
{
    QFETCH(Variables, env);
    QFETCH(QStringList, args);
    QFETCH(QString, platform);

    QCOMPARE(Desktop::chooseQtPlatform(environment(env), args), platform);
}

void TestPlatformChoice::appliedToTheEnvironment()
{
    // Clears any inherited value first, because a set QT_QPA_PLATFORM is the user's choice and
    // would keep xcb from being written.
    qunsetenv("QT_QPA_PLATFORM");
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("DISPLAY", ":0");
    // A writable argv ending in a null pointer, as main receives it; argc of 1 counts only the
    // program name.
    char name[] = "veredod";
    char* argv[] = {name, nullptr};
    Desktop::applyQtPlatformChoice(1, argv);
    // The choice is written to QT_QPA_PLATFORM, where Qt looks for the platform when the
    // application object is built.
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb"));

    // Once chosen, a second call leaves it alone.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Desktop::applyQtPlatformChoice(1, argv);
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
}

// A main without a GUI application: the choice is made and tested before any platform plugin is
// loaded.
QTEST_GUILESS_MAIN(TestPlatformChoice)
#include "tst_platformchoice.moc"
