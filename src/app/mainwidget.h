#pragma once

#include "listswidget.h"
#include "maskwidget.h"
#include "msgsocket.h"
#include "personinfo.h"
#include "sessioncontroller.h"
#include "stchatmsginfo.h"
#include "titlebar.h"

#include <QList>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTranslator>

#include <functional>

class AboutWidget;
class BigClock;
class Clock;
class DesktopNotifier;
class GlobalHotkey;
class Login;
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
// contact lists. It routes between the parts: the sign-in to the message server, chat
// messages to open windows or to the waiting list with the tray blinking, presence to the
// reminder, the lists and the chat windows, notices to the pop-up or the tip window, and the
// tray menu, the hotkey and the close button to hiding, the options and leaving.
class MainWidget : public MaskWidget
{
    Q_OBJECT
public:
    static constexpr int kListTimerMs = 0;
    static constexpr int kListsHeight = 420;

    // The big clock reads the time from `time` (the machine's clock when null).
    explicit MainWidget(QWidget* parent = nullptr, TimeSource* time = nullptr);
    ~MainWidget() override;

    bool isLoggedIn() const { return m_session->isLoggedIn(); }
    Clock* clock() const;
    Login* loginForm() const { return m_login; }
    // The contact panel of this session, made on first use; a sign-out ends it.
    ListsWidget* lists();
    QWidget* currentPage() const;
    bool isPageShown() const;
    // Made on first use.
    NotifyWidget* notifyWidget();
    TrayController* tray() const { return m_tray; }
    SessionController* session() const { return m_session; }
    MsgSocket* socket() { return &m_socket; }
    GlobalHotkey* hotkey() const { return m_hotkey; }
    // Made on first use.
    DesktopNotifier* notifier();
    const QMap<qint64, int>& onlineMap() const { return m_onlineMap; }
    const TitleBar& titleBar() const { return m_titleBar; }
    bool isHiddenByHotkey() const { return m_hiddenByHotkey; }
    // Created after the window's first show, or on first use.
    BigClock* bigClock();
    PhotoEngine* engine();

    // What plays the message sound (tests count instead).
    void setSoundPlayer(std::function<void()> play) { m_playSound = std::move(play); }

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
    void receiveChatMsgInfoSlot(const QList<stChatMsgInfo>& list);
    void changeStatusSlot(qint64 userid, int from, int status);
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
    void signedIn();
    void signedOut(SessionController::SignOutReason reason);
    // True when the user may leave: no chat window open, or the user said so (every chat
    // window is then closed).
    bool askToLeave();
    void playSound();
    void notifyOnDesktop(const QList<stChatMsgInfo>& list);
    void showOnlineReminder(const PersonInfo& person);

    Ui::MainWidget* m_ui;
    MsgSocket m_socket;
    SessionController* m_session;
    Login* m_login;
    QPointer<ListsWidget> m_lists;
    TrayController* m_tray;
    NotifyWidget* m_notify = nullptr;
    GlobalHotkey* m_hotkey;
    DesktopNotifier* m_notifier = nullptr;
    std::function<void()> m_playSound;
    QMap<qint64, int> m_onlineMap;
    QTimer m_listTimer;
    QTranslator m_translator;
    bool m_hiddenByHotkey = false;
    QPointer<Options> m_options;
    QPointer<UpdateWidget> m_update;
    QPointer<AboutWidget> m_about;
    TimeSource* m_time = nullptr;
    PhotoEngine* m_engine = nullptr;
    BigClock* m_bigClock = nullptr;
    TitleBar m_titleBar;
};
