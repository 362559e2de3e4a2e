#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The program's own start and end as the companion program hears them: "start" when the
// window is up, "stop" when leaving, then the end of the event loop a grace second later.
// The account's session is ClientSession's.
class SessionController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kLeaveGraceMs = 1000;

    explicit SessionController(QObject* parent = nullptr);
    ~SessionController() override;

    // The folder of the companion program; the executable's folder unless set.
    void setCompanionFolder(const QString& folder) { m_companionFolder = folder; }
    // What ends the program once the grace after "stop" has passed; the default leaves the
    // main event loop with code 0.
    void setQuitFunction(std::function<void()> quit) { m_quit = std::move(quit); }
    bool isLeaving() const { return m_leaveTimer.isActive(); }

public Q_SLOTS:
    // Tells the companion the program runs.
    void start();
    // Tells the companion the program stops, then quits after a grace second. Returns at
    // once: the grace is a timer, so nothing runs nested inside the caller.
    void leave();

private:
    QString m_companionFolder;
    std::function<void()> m_quit;
    QTimer m_leaveTimer;
};
