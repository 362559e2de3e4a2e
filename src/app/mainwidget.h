#pragma once

#include "clientsession.h"
#include "listswidget.h"
#include "maskwidget.h"
#include "msgsocket.h"
#include "personinfo.h"
#include "sessioncontroller.h"
#include "stchatmsginfo.h"

#include <QList>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <memory>

class AboutWidget;
class InfoWidget;
class OnlineReminders;
class DesktopSink;
class SoundSink;
class BigClock;
class Clock;
class DesktopNotifier;
class GlobalHotkey;
class Login;
class TitleBar;
class NotifyWidget;
class Options;
class PhotoEngine;
class QPixmap;
class TimeSource;
class TrayController;
class UpdateWidget;

namespace Ui {
class MainWidget;
}

// The program's window: the small clock on top and, below it, the sign-in form or the
// contact lists. It puts the parts together and shows what the signed-in session says: the
// contact panel once signed in, the reminder, the notice pop-up or the tip window, the
// sign-in page again after the session's end; the tray menu, the hotkey and the close button
// lead to hiding, the options and leaving. The session (ClientSession) owns everything of the
// account; the chat manager routes its messages and owns the chat windows.
class MainWidget : public MaskWidget
{
    Q_OBJECT
public:
    static constexpr int kListsHeight = 420;

    // The big clock reads the time from `time` (the machine's clock when null).
    explicit MainWidget(QWidget* parent = nullptr, TimeSource* time = nullptr);
    ~MainWidget() override;

    bool isLoggedIn() const { return m_session->isSignedIn(); }
    Clock* clock() const;
    Login* loginForm() const { return m_login; }
    // The contact panel of this session, made on first use; a sign-out ends it.
    ListsWidget* lists();
    QWidget* currentPage() const;
    bool isPageShown() const;
    // Made on first use.
    NotifyWidget* notifyWidget();
    // Made one turn of the event loop after the window is built, so the first paint does not
    // wait for it; asking for it earlier makes it at once.
    TrayController* tray();
    ClientSession* session() const { return m_session; }
    // The program's start and leaving as the companion hears them.
    SessionController* program() const { return m_program; }
    MsgSocket* socket() { return m_session->socket(); }
    GlobalHotkey* hotkey() const { return m_hotkey; }
    // Made on first use.
    DesktopNotifier* notifier();
    const QMap<qint64, int>& onlineMap() const { return m_session->onlineMap(); }
    // The head strip of the window's older design, kept as a window of its own that nothing
    // shows; made on first use, so a start does not build it (and cut its mask).
    const TitleBar& titleBar() const;
    bool isHiddenByHotkey() const { return m_hiddenByHotkey; }
    // The big clock's window is made on first use only; the engine, which the small clock
    // follows, one turn after the window's first show, or on first use.
    BigClock* bigClock();
    PhotoEngine* engine();

    // What plays the message sound (tests count instead).
    void setSoundPlayer(std::function<void()> play);
    // The reminders and tip windows of this session that are still up.
    QList<QWidget*> sessionPopups() const;
    // The online reminders of this session (a few at a time).
    OnlineReminders* reminders() const { return m_reminders; }
    // The one tip window of this session while it is up, or none.
    InfoWidget* tipWindow() const;
    // Leaves as the close path does, but asks nothing and ignores the tray and the close rule
    // (the desktop session is ending): chat windows close, the session signs out, the
    // companion hears "stop" and the event loop ends a grace second later. Does nothing while
    // already leaving.
    void leaveWithoutAsking();

Q_SIGNALS:
    void loginSig(bool ok);
    void showbigclockSig(bool show);
    void closeSig();
    void sendChatMsgInfo(const stChatMsgInfo& message);

public Q_SLOTS:
    void btn_updown_clicked(bool checked);
    void loginSlot(bool ok);
    void getPersonListSlot();
    void changeLoactionSlot();
    void changeStatusSlot(qint64 userid, int from, int status);
    // A batch of presence records (one per user, in the order of their last records): one
    // update of the lists, and reminders for a few of those who came on-line.
    void presenceSlot(const QList<PresenceChange>& batch);
    void newNoticeSlot(const QMap<int, int>& notices);
    void setgirlpictureSlot(QPixmap* picture);
    void showbigclockSlot(bool show);
    void menuChangeUserSlot();
    void menuOptionSlot();
    void menuUpdateSlot();
    void menuAboutSlot();
    void registerHotkeySlot();
    // Hides the window and the big clock's page, or brings both back.
    void hotkeyToggleSlot();
    // The waiting messages of the smallest sender in a chat window; false when none wait.
    bool openWaitingChat();
    // The conversation with `userid`, looked up by id (the tray, the reminder and the
    // desktop notification know no more than that).
    void openChatWith(qint64 userid, const QString& nickName = QString());

    void remind_clickedSlot() override;
    void sound_clickedSlot(bool checked) override;
    void skin_clickedSlot() override;
    void login_clickedSlot(ClickLabel* label) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void recreateLists();
    void connectLists();
    void endLists();
    void signedIn();
    void signInFailed(const QString& text);
    void signedOut(ClientSession::SignOutReason reason);
    // The panel hears of the senders whose messages now wait, once each per batch.
    void messagesWaiting(const QList<stChatMsgInfo>& batch);
    // True when the user may leave: no chat window open, or the user said so (every chat
    // window is then closed).
    bool askToLeave();
    void keepPopup(QWidget* popup);
    // Nothing but the sign-in page stays of the last session: pop-up, tip windows, reminders.
    void closeSessionPopups();

    Ui::MainWidget* m_ui;
    ClientSession* m_session;
    SessionController* m_program;
    Login* m_login;
    QPointer<ListsWidget> m_lists;
    TrayController* m_tray;
    NotifyWidget* m_notify = nullptr;
    GlobalHotkey* m_hotkey;
    DesktopNotifier* m_notifier = nullptr;
    std::unique_ptr<SoundSink> m_sound;
    DesktopSink* m_desktopSink = nullptr;
    QList<QPointer<QWidget>> m_popups;
    OnlineReminders* m_reminders = nullptr;
    QPointer<InfoWidget> m_tip;
    QTranslator m_translator;
    bool m_hiddenByHotkey = false;
    QPointer<Options> m_options;
    QPointer<UpdateWidget> m_update;
    QPointer<AboutWidget> m_about;
    TimeSource* m_time = nullptr;
    PhotoEngine* m_engine = nullptr;
    BigClock* m_bigClock = nullptr;
    mutable std::unique_ptr<TitleBar> m_titleBar;
};
