#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

class QSocketNotifier;

// One copy of the program per user and display. The first start listens on a local socket in
// the user's runtime folder; a later start finds it there, asks it to show its window and
// ends. A socket left behind by a copy that died is taken over. Only the same user's starts
// are served (the socket is the user's alone, and a peer of another user is dropped).
//
// Plain POSIX sockets under a QSocketNotifier: the claim runs before the first window, and
// Qt's local sockets would load the network library there, before anything needs it.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // How long a later start waits for the running copy's answer.
    static constexpr int kAnswerWaitMs = 5000;

    enum class Claim {
        Run,        // no other copy: this one runs (and listens, when it could)
        OtherShown, // another copy runs and has shown its window
        OtherBusy,  // another copy runs but gave no answer in time
    };

    // The socket for this user and display in the user's runtime folder.
    explicit SingleInstance(QObject* parent = nullptr);
    // The socket at `serverPath` (a full path).
    explicit SingleInstance(const QString& serverPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // "veredod-<uid>-<display>": the Wayland display when there is one, else the X display
    // without its screen number; only characters that are safe in a file name.
    static QString serverName(uint uid, const QProcessEnvironment& environment);
    static QString defaultServerPath();
    QString serverPath() const { return m_path; }

    // Looks for a running copy and asks it to show its window; when there is none, listens in
    // its place. Anything but Run means this start should end; a line on standard output
    // tells the user why.
    Claim claim();
    bool isListening() const;
    // The program is on its way out: it stops answering, so that a start from now on runs
    // rather than being told a window was shown that is about to go.
    void release();

Q_SIGNALS:
    // A later start asked for the window.
    void showRequested();

private:
    Claim askRunningCopy() const;
    void listen();
    void acceptPending();
    void serve(int fd);

    QString m_path;
    int m_listenFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    // The socket file this copy put in place, so that release() removes only that one.
    quint64 m_socketInode = 0;
    quint64 m_socketDevice = 0;
};
