#pragma once

#include "alertsink.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QWidget;

// The tray icon of the main window with its menu, the "always on top" choice kept in the
// registry store, and the blinking while chat messages wait. What the waiting messages are
// is the chat manager's: this asks a function for the smallest waiting sender.
//
// An XEmbed tray reports a double click; a StatusNotifierItem tray (KDE Plasma, GNOME's
// AppIndicator extension, XFCE, LXQt) sends one Activate for a click and never a double
// click, which Qt reports as Trigger. So where such a tray's watcher says a host shows the
// items, a click opens what a double click opens elsewhere.
class TrayController : public QObject, public AlertSink
{
    Q_OBJECT
    // False when no tray host shows the icon (plain GNOME, a bare X server) or the icon was
    // hidden for leaving: then the window is the only way in, so closing it must leave.
    Q_PROPERTY(bool trayVisible READ isTrayVisible)
public:
    static constexpr int kBlinkInterval = 500;

    // The smallest sender id among the waiting chat messages; none when nothing waits.
    using WaitingSender = std::function<std::optional<qint64>()>;
    using TrayCheck = std::function<bool()>;

    // Builds the menu (parented to `window`), applies the stored "always on top" to the
    // window and shows the tray icon.
    explicit TrayController(QWidget* window, QObject* parent = nullptr);
    ~TrayController() override;

    void setWaitingSender(WaitingSender waitingSender)
    {
        m_waitingSender = std::move(waitingSender);
    }
    // Replaces QSystemTrayIcon::isSystemTrayAvailable() (tests).
    void setTrayCheck(TrayCheck check) { m_trayCheck = std::move(check); }
    // Replaces what the session bus says about a StatusNotifierItem host (tests).
    void setStatusNotifierHostCheck(TrayCheck check) { m_hostCheck = std::move(check); }

    // Whether a StatusNotifierItem host shows the tray's items: asked of the session bus when
    // the icon is shown and followed as the watcher and its hosts come and go.
    bool isStatusNotifierHost() const;

    bool isTrayVisible() const;
    QSystemTrayIcon* trayIcon() { return &m_icon; }
    QMenu* menu() const { return m_menu; }
    // The menu's entries, top to bottom, without the separators.
    QList<QAction*> entries() const;
    QAction* onTopAllAction() const { return m_onTopAll; }
    bool isBlinking() const { return m_blinkTimer.isActive(); }

    static QIcon normalIcon();
    // The stored "always on top" choice, which the window can take at its construction.
    static bool isOnTopStored();

    // As the session's alert sink: blinks while messages wait, stops when it ends.
    void messagesArrived(const QList<stChatMsgInfo>& batch,
                         const QList<stChatMsgInfo>& waiting) override;
    void sessionEnded() override;

public Q_SLOTS:
    // Starts blinking when messages wait (after new chat messages came in).
    void startBlinkSlot();
    // One step of the blinking: the sender's face, then nothing, then the face again; the
    // normal icon and no timer once nothing waits.
    void changeTrayIconSlot();
    void iconIsActivedSlot(QSystemTrayIcon::ActivationReason reason);
    void menuOpenCenterSlot();
    void menuOnTopAllSlot(bool on);
    void menuFeedbackSlot();
    // Hides the tray icon, then closes the window: with the icon gone the close leaves.
    void menuExitSlot();

Q_SIGNALS:
    // Menu entries the window answers.
    void optionSig();
    void changeUserSig();
    void updateSig();
    void aboutSig();
    // A double click (a click on a StatusNotifierItem tray): the chat of this sender is to
    // open with its waiting messages.
    void openWaitingChatSig(qint64 senderId);
    // The same with nothing waiting: the window is to be shown and activated.
    void showWindowSig();

private Q_SLOTS:
    // Asks the StatusNotifierItem watcher again whether a host shows the items.
    void askStatusNotifierHostSlot();

private:
    QAction* addEntry(const QString& text, const QString& icon);
    std::optional<qint64> waitingSender() const;
    void watchStatusNotifierHost();
    void setStatusNotifierHost(bool host);
    void openFromTray();

    QPointer<QWidget> m_window;
    QSystemTrayIcon m_icon;
    QMenu* m_menu = nullptr;
    QAction* m_onTopAll = nullptr;
    QTimer m_blinkTimer;
    WaitingSender m_waitingSender;
    TrayCheck m_trayCheck;
    TrayCheck m_hostCheck;
    // False until the bus answers; clicks come once the tray has drawn the icon, after that.
    bool m_statusNotifierHost = false;
    // Numbers the questions, so that only the answer to the latest counts.
    int m_hostQuestion = 0;
};
