#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class IsolatedHome;
class MainWidget;

// The main window in the test's process against a web service on loopback, as the tests
// that drive it set it up and take it down. The test owns one as a member and calls, from
// init(): setUp(); from cleanup(): closeWindow(), then tearDown(); what a test adds (a server
// of its own, more singletons) goes around those calls. The helpers check with QVERIFY, so a
// failed setUp() fails init() and QtTest skips the test function.
class MainWindowFixture
{
public:
    // Whether a companion stand-in answers in a folder of the test's own.
    enum class Companion { StandIn, None };
    // Which top-level chats, reminders and tips closeWindow() deletes once the window is gone:
    // all of them, or only those on show (hidden ones are still tracked by their owner).
    enum class StrayWindows { All, Shown };

    // What the window is wired to; an empty function keeps the default: a tray host is
    // always there, leaving quits nothing, no sound plays.
    struct Wiring
    {
        std::function<bool()> trayCheck;
        std::function<void()> quit;
        std::function<void()> sound;
    };

    explicit MainWindowFixture(int waitMs);
    ~MainWindowFixture();

    MainWindowFixture(const MainWindowFixture&) = delete;
    MainWindowFixture& operator=(const MainWindowFixture&) = delete;

    // A home of the test's own, web calls to webHost, no message connection, fresh session
    // singletons and chat manager, and the companion as asked.
    void setUp(const QString& webHost, Companion companion = Companion::StandIn);
    // Once the requests in flight are done the window goes, then the stray windows; the
    // chat manager, message connection and session singletons are reset.
    void closeWindow(StrayWindows strays = StrayWindows::All);
    // Top-level chats, reminders and tips deleted, in that order.
    void closeStrayWindows(StrayWindows which = StrayWindows::All);
    // The companion folder and the home go; web calls have no host.
    void tearDown();

    // A window wired as told, shown and exposed; null when it never was exposed.
    MainWidget* makeWindow(const Wiring& wiring = {});
    // A window built but neither wired nor shown, for the tests that look at its first steps.
    MainWidget* newWindow();
    MainWidget* window() const { return m_window.get(); }
    // The window goes now, and nothing else.
    void deleteWindow() { m_window.reset(); }

    // The web sign-in, then the message server, then the three lists of the panel.
    bool signIn(const QString& name, const QString& password, const QString& appKey);

    // The stand-in that every companion the window tells is (Companion::StandIn only).
    QString companionProgram() const { return m_companionProgram; }

private:
    const int m_waitMs;
    std::unique_ptr<IsolatedHome> m_home;
    // A folder of each test's own: a stand-in told by an earlier window may still be writing.
    std::unique_ptr<QTemporaryDir> m_companionDir;
    QString m_companionProgram;
    std::unique_ptr<MainWidget> m_window;
};
