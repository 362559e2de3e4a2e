/*
 * Drives the main window's life across a test. setUp points the program at a temporary home and a
 * web host and clears the session singletons. makeWindow or newWindow then builds the window the
 * fixture owns. closeWindow waits for work in flight before deleting that window and any stray
 * top-level windows. tearDown undoes setUp's companion folder, home and host.
 */
#include "mainwindowfixture.h"

#include "chatmanager.h"
#include "chatwidget.h"
#include "clientsession.h"
#include "companion.h"
#include "companionstandin.h"
#include "infowidget.h"
#include "isolatedhome.h"
#include "listswidget.h"
#include "mainwidget.h"
#include "msgsocket.h"
#include "onlinewidget.h"
#include "restrequest.h"
#include "sessioncontroller.h"
#include "singlerequest.h"
#include "testsession.h"
#include "toplevels.h"
#include "traycontroller.h"
#include "wallpaperfollower.h"
#include "webtask.h"

#include <QApplication>
#include <QPointer>
#include <QtTest>

namespace {

// Picked first, deleted after: one window may take others with it.
template <typename T> void deleteAll(const QList<T*>& windows)
{
    // A QPointer turns null when its window was deleted along with another, so no freed window is
    // deleted twice; deleting null does nothing.
    QList<QPointer<T>> alive;
    for (T* window : windows)
        alive.append(window);
    for (const QPointer<T>& window : alive)
        delete window.data();
}

} // namespace

MainWindowFixture::MainWindowFixture(int waitMs)
    : m_waitMs(waitMs)
{
}

MainWindowFixture::~MainWindowFixture() = default;

void MainWindowFixture::setUp(const QString& webHost, Companion companion)
{
    m_home = std::make_unique<IsolatedHome>();
    // QVERIFY returns from this function on failure, so nothing below runs with a broken home.
    QVERIFY(m_home->isValid());
    RestRequest::setHost(webHost);
    MsgSocket::publish(nullptr);
    TestSession::resetSingletons();
    ChatManager::cleanup();
    if (companion == Companion::None)
        return;
    m_companionDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_companionDir->isValid());
    m_companionProgram = ::Companion(m_companionDir->path()).programPath();
    QVERIFY(CompanionStandIn::write(m_companionProgram));
    // Every companion the window tells is the stand-in, also the one told at construction.
    ::Companion::setDefaultFolder(m_companionDir->path());
}

void MainWindowFixture::closeWindow(StrayWindows strays)
{
    QVERIFY(SingleRequest::waitForIdle(m_waitMs));
    WebTask::waitForIdle();
    m_window.reset();
    // The wait is repeated after the reset, to cover requests that the window's deletion leaves in
    // flight.
    QVERIFY(SingleRequest::waitForIdle(m_waitMs));
    WebTask::waitForIdle();
    QVERIFY(WallpaperFollower::waitForIdle(m_waitMs));
    // Posted events run first and deferred deletes second, so objects the window queued with
    // deleteLater are gone before stray windows are looked for.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    closeStrayWindows(strays);
    ChatManager::cleanup();
    MsgSocket::publish(nullptr);
    TestSession::resetSingletons();
}

void MainWindowFixture::tearDown()
{
    // The default folder is cleared only when setUp set one.
    if (m_companionDir)
        ::Companion::setDefaultFolder(QString());
    m_companionDir.reset();
    m_companionProgram.clear();
    m_home.reset();
    RestRequest::setHost(QString());
}

void MainWindowFixture::closeStrayWindows(StrayWindows which)
{
    deleteAll(which == StrayWindows::All ? topLevels<ChatWidget>() : shownTopLevels<ChatWidget>());
    deleteAll(which == StrayWindows::All ? topLevels<OnlineWidget>()
                                         : shownTopLevels<OnlineWidget>());
    deleteAll(which == StrayWindows::All ? topLevels<InfoWidget>() : shownTopLevels<InfoWidget>());
}

MainWidget* MainWindowFixture::makeWindow(const Wiring& wiring)
{
    MainWidget* window = newWindow();
    window->tray()->setTrayCheck(wiring.trayCheck ? wiring.trayCheck : [] { return true; });
    window->program()->setQuitFunction(wiring.quit ? wiring.quit : [] {});
    window->setSoundPlayer(wiring.sound ? wiring.sound : [] {});
    window->show();
    // On null the window stays owned by the fixture, so closeWindow still deletes it.
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}

MainWidget* MainWindowFixture::newWindow()
{
    // The new window is built before the assignment deletes the old one, if there is one.
    m_window = std::make_unique<MainWidget>();
    return m_window.get();
}

bool MainWindowFixture::signIn(const QString& name, const QString& password, const QString& appKey)
{
    MainWidget* window = m_window.get();
    ClientSession* session = window->session();
    // Shared: the count outlives this call in the lists' connection.
    auto loaded = std::make_shared<int>(0);
    // The panel the sign-in shows, counted from its first page on.
    QMetaObject::Connection counting =
        QObject::connect(session, &ClientSession::signedIn, session, [window, loaded] {
            QObject::connect(window->lists(), &ListsWidget::getFinishedSig, window->lists(),
                             [loaded] { ++*loaded; });
        });
    session->signIn(name, TestSession::passwordHash(password), appKey);
    // Ends on three finished list loads or on a fall back to SignedOut, whichever comes first; a
    // timeout gives false.
    const bool ok = QTest::qWaitFor(
        [&] { return *loaded == 3 || session->step() == ClientSession::Step::SignedOut; },
        m_waitMs);
    // Only the signedIn hook is removed; the counting connection made inside it stays with the
    // lists.
    QObject::disconnect(counting);
    // A SignedOut end also makes qWaitFor true, so isLoggedIn decides the result.
    return ok && window->isLoggedIn();
}
