#pragma once

#include "stchatmsginfo.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class MsgSocket;

// The signed-in session as the main window drives it, without any widget: the message
// server after a good web sign-in, the online map, the pushes passed on for routing, the
// ways back to the signed-out state, and the leaving of the program.
//
// The window shows what this reports: the failure text in its message box, the login page
// after signedOutSig(), the contact lists after signedInSig().
class SessionController : public QObject
{
    Q_OBJECT
public:
    // What ended a session.
    enum class SignOutReason {
        ForcedOffline, // the account signed in elsewhere
        ReauthRefused, // reconnection was refused again and again
        ChangeUser,    // the user chose to sign in as someone else
    };
    Q_ENUM(SignOutReason)

    static constexpr int kReconnectInterval = 5000;
    static constexpr int kLeaveGraceMs = 1000;

    // Not owned; the window owns the socket.
    explicit SessionController(MsgSocket* socket, QObject* parent = nullptr);
    ~SessionController() override;

    static QString connectFailedText();
    // What the window tells the user when the server ended the session; empty for a change
    // of user, which the user asked for.
    static QString signOutText(SignOutReason reason);

    MsgSocket* socket() const { return m_socket; }
    bool isLoggedIn() const { return m_loggedIn; }
    // User id to presence status (1 online), as the server last reported it.
    const QMap<qint64, int>& onlineMap() const { return m_onlineMap; }

    // What connectToServer() gets; tests shorten it.
    void setReconnectInterval(int ms) { m_reconnectInterval = ms; }
    int reconnectInterval() const { return m_reconnectInterval; }
    // The folder of the companion program; the executable's folder unless set.
    void setCompanionFolder(const QString& folder) { m_companionFolder = folder; }
    // What ends the program once the grace after "stop" has passed; the default leaves the
    // main event loop with code 0.
    void setQuitFunction(std::function<void()> quit) { m_quit = std::move(quit); }
    bool isLeaving() const { return m_leaveTimer.isActive(); }

public Q_SLOTS:
    // The web sign-in's outcome (the login form's loginSignal). On success: connect to the
    // message server, authenticate, fetch the online map and publish the socket.
    void loginSlot(bool ok);
    // Back to the signed-out state for a change of user; asking first is the window's part.
    void changeUser();
    // Tells the companion the program runs.
    void start();
    // Tells the companion the program stops, then quits after a grace second. Returns at
    // once: the grace is a timer, so nothing runs nested inside the caller.
    void leave();

Q_SIGNALS:
    // The outcome of a good web sign-in: true once the message server took the session.
    void loginSig(bool ok);
    void signedInSig();
    // The message server could not be reached or refused the session.
    void loginFailedSig(const QString& text);
    // The session is over and reconnection has stopped; the window shows the login page.
    void signedOutSig(SessionController::SignOutReason reason);

    // Pushes passed on for the contact lists, the chat manager and the reminders.
    void changeStatusSig(qint64 userid, int from, int status);
    void onlineListSig(const QMap<qint64, int>& map);
    void receiveChatMsgInfoSig(const QList<stChatMsgInfo>& list);
    void sendNoticeSig(const QMap<int, int>& map);

private:
    bool connectToMessageServer();
    void signOut(SignOutReason reason);
    void onChangeStatus(qint64 userid, int from, int status);
    void onOnlineList(const QMap<qint64, int>& map);
    void onForcedOffline();
    void onReauthRefused();

    MsgSocket* m_socket;
    int m_reconnectInterval = kReconnectInterval;
    bool m_loggedIn = false;
    QMap<qint64, int> m_onlineMap;
    QString m_companionFolder;
    std::function<void()> m_quit;
    QTimer m_leaveTimer;
};
