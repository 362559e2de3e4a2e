#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class ClientSession;
class OnlineWidget;
class PersonInfo;

// The "上线提醒" pop-ups of the signed-in session: at most kMaxShown at a time, stacked in
// the corner, each shown once its person's record has been looked up. A contact who comes
// on-line while every place is taken, or who is being reminded of already, gets no reminder:
// a crowd coming on-line at once shows a few, never a stack, and asks the service about
// those few only. A failed look-up shows nothing and keeps its place for a reminder's life.
class OnlineReminders : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxShown = 3;
    // How long a place whose look-up failed stays taken: about a reminder's life.
    static constexpr int kFailedHoldMs = 17000;

    explicit OnlineReminders(ClientSession* session, QObject* parent = nullptr);
    ~OnlineReminders() override;

    // Contacts that came on-line, oldest first; the newest get the free places.
    void cameOnline(const QList<qint64>& userids);
    // The reminders on screen now (sliding in, shown or sliding out).
    QList<OnlineWidget*> shown() const;
    // Places taken: shown, waiting for the person's record, or held after a failed look-up.
    int taken() const;
    // The session ended: look-ups are withdrawn and the reminders go.
    void clear();

Q_SIGNALS:
    // A reminder was clicked.
    void openChatSig(qint64 userid, const QString& nickName);
    // A reminder came up (the owner keeps track of the session's pop-ups).
    void reminderShown(OnlineWidget* reminder);

private:
    struct Place
    {
        qint64 userid = 0;
        quint64 ticket = 0; // while the look-up runs
        QPointer<OnlineWidget> widget;
        bool used = false;
        bool holding = false; // the look-up failed; taken until kFailedHoldMs later
        quint64 serial = 0;
    };
    void show(int index, const PersonInfo& person);
    // Frees the places whose reminder has closed.
    void prune();

    ClientSession* m_session;
    Place m_places[kMaxShown];
    quint64 m_serial = 0;
};
