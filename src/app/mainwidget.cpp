#include "mainwidget.h"

#include "aboutwidget.h"
#include "alertsinks.h"
#include "apppaths.h"
#include "bigclock.h"
#include "chatmanager.h"
#include "chatwidget.h"
#include "clock.h"
#include "config.h"
#include "desktop.h"
#include "desktopnotifier.h"
#include "globalhotkey.h"
#include "infowidget.h"
#include "listswidget.h"
#include "login.h"
#include "logmanager.h"
#include "messagesound.h"
#include "mymessagebox.h"
#include "notifywidget.h"
#include "onlinereminders.h"
#include "onlinewidget.h"
#include "options.h"
#include "photoengine.h"
#include "requestmanager.h"
#include "skin.h"
#include "titlebar.h"
#include "traycontroller.h"
#include "updatemanager.h"
#include "updatewidget.h"
#include "userinfo.h"
#include "webtask.h"

#include "ui_mainwidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDebug>
#include <QLayout>
#include <QStackedWidget>
#include <QThread>

#include <memory>

namespace {
const QString kTitle = QStringLiteral("系统提示");
// The person of a chat or a reminder: someone who is on-line, whatever the service says.
void lookUpPerson(QObject* context, qint64 userid,
                  std::function<void(const PersonInfo&, bool ok)> done)
{
    WebTask::lookUpPerson(context, userid, [done](const PersonInfo& found, bool ok) {
        PersonInfo person = found;
        person.setOnline(true);
        done(person, ok);
    });
}
} // namespace

MainWidget::MainWidget(QWidget* parent, TimeSource* time)
    // The flags from the start: changed later, they rebuild the window and restyle every child.
    : MaskWidget(parent,
                 Qt::Tool | (TrayController::isOnTopStored() ? Qt::WindowStaysOnTopHint
                                                             : Qt::WindowFlags()),
                 Skin::Sheet::Main)
    , m_ui(new Ui::MainWidget)
    , m_session(new ClientSession(this))
    , m_program(new SessionController(this))
    , m_login(nullptr)
    , m_tray(nullptr)
    , m_hotkey(new GlobalHotkey(this))
    , m_time(time)
{
    setObjectName(QStringLiteral("MainWidget"));
    m_ui->setupUi(contextWidget());
    setMainMode(true);
    setTitleButtons(TitleFrame::CloseButton | TitleFrame::MinButton);
    // The window hides to the tray; leaving is the close rule's decision.
    QApplication::setQuitOnLastWindowClosed(false);

    // The pages live in the page area for good; the button decides which one shows. Made
    // there, the form is styled once rather than again when it moves in.
    m_login = new Login(m_ui->stackedWidget);
    m_ui->stackedWidget->addWidget(m_login);
    btn_updown_clicked(true);

    const bool loaded = m_translator.load(QStringLiteral(":/qt_zh_CN.qm"));
    qDebug() << "installTranslator->" << loaded;
    QApplication::installTranslator(&m_translator);

    connect(m_ui->btn_updown, &QPushButton::clicked, this, &MainWidget::btn_updown_clicked);
    connect(m_login, &Login::loginSignal, this, &MainWidget::loginSlot);
    connect(m_ui->smallclock, &Clock::showbigclockSig, this, &MainWidget::showbigclockSlot);
    // The session signs in; the form asks it and hears the web answer.
    m_login->setSession(m_session);
    connect(m_session, &ClientSession::signedIn, this, &MainWidget::signedIn);
    // The panel is built while the message server's steps are on their way.
    connect(m_session, &ClientSession::webSignInFinished, this, [this](bool ok) {
        if (ok)
            lists();
    });
    connect(m_session, &ClientSession::signInFailed, this, &MainWidget::signInFailed);
    connect(m_session, &ClientSession::signedOut, this, &MainWidget::signedOut);
    connect(m_session, &ClientSession::presenceArrived, this, &MainWidget::presenceSlot);
    m_reminders = new OnlineReminders(m_session, this);
    connect(m_reminders, &OnlineReminders::openChatSig, this, &MainWidget::openChatWith);
    connect(m_reminders, &OnlineReminders::reminderShown, this,
            [this](OnlineWidget* reminder) { keepPopup(reminder); });
    connect(m_session, &ClientSession::onlineMapChanged, this, [this] {
        if (m_lists)
            m_lists->setOnlineSlot(&m_session->onlineMap());
    });
    connect(m_session, &ClientSession::noticesArrived, this, &MainWidget::newNoticeSlot);
    connect(m_session, &ClientSession::messageArrived, this, &MainWidget::messagesWaiting);
    // The chat windows show and send the session's messages.
    ChatManager::instance()->setSession(m_session);
    m_sound =
        std::make_unique<SoundSink>([] { MessageSound::play(QStringLiteral("qrc:/Msg.wav"), 2); });
    m_session->addAlertSink(m_sound.get());
    connect(UserInfo::instance(), &UserInfo::changeLocationSig, this,
            &MainWidget::changeLoactionSlot);
    connect(m_hotkey, &GlobalHotkey::activated, this, &MainWidget::hotkeyToggleSlot);
    // A route that answers later (the X11 grab's late conflict, the portal) says so here.
    connect(m_hotkey, &GlobalHotkey::registrationFinished, this, [](GlobalHotkey::Result result) {
        if (result == GlobalHotkey::Conflict || result == GlobalHotkey::Invalid)
            MyMessageBox::error(nullptr, kTitle, QStringLiteral("热键冲突，注册失败！"));
    });

    // Without a tray nothing blinks: a window out of sight needs the desktop to tell the user.
    m_desktopSink = new DesktopSink(
        m_session, [this] { return !tray()->isTrayVisible() && (!isVisible() || isMinimized()); },
        [this] { return notifier(); }, [this] { return m_notifier; }, this);
    m_session->addAlertSink(m_desktopSink);
    QTimer::singleShot(0, this, &MainWidget::tray);

    setWindowTitle(QStringLiteral("珀岚"));
    setWindowIcon(TrayController::normalIcon());
    qDebug() << "MainWidget thread->" << QThread::currentThreadId();

    m_program->start();

    adjustSize();
    // Centred, 100 px higher: the placement lifts it already.
    Desktop::centerWindow(this);

    // The photo engine starts right after the window is up: the window shows sooner, and the
    // photos arrive asynchronously anyway.
    QTimer::singleShot(0, this, &MainWidget::engine);

    // Registered once the window exists on the display (the conflict message needs it up).
    QTimer::singleShot(0, this, &MainWidget::registerHotkeySlot);

    LogManager::removeOldLogs(AppPaths::logsDir(), QDate::currentDate());
}

MainWidget::~MainWidget()
{
    // The sinks go with this window; the session, a child, may still end after them.
    m_session->removeAlertSink(m_sound.get());
    if (m_tray)
        m_session->removeAlertSink(m_tray);
    m_session->removeAlertSink(m_desktopSink);
    m_reminders->clear();
    if (ChatManager::instance()->session() == m_session)
        ChatManager::instance()->setSession(nullptr);
    m_hotkey->unregisterHotkey();
    delete m_bigClock;
    delete m_lists;
    delete m_ui;
}

Clock* MainWidget::clock() const
{
    return m_ui->smallclock;
}

QWidget* MainWidget::currentPage() const
{
    return m_ui->stackedWidget->isHidden() ? nullptr : m_ui->stackedWidget->currentWidget();
}

bool MainWidget::isPageShown() const
{
    return !m_ui->stackedWidget->isHidden();
}

PhotoEngine* MainWidget::engine()
{
    if (m_engine)
        return m_engine;
    m_engine = new PhotoEngine(m_time, this);
    // The small clock takes the engine's pictures itself: the big clock's window, which the
    // program never shows, is made only when something asks for it.
    connect(m_engine, &PhotoEngine::middlePictureSig, this, [this](const QImage& picture) {
        QPixmap shown = QPixmap::fromImage(picture); // shares the engine's pixels
        setgirlpictureSlot(&shown);
    });
    connect(m_engine, &PhotoEngine::failureSig, this, [this] {
        QPixmap failure = Skin::picture(Clock::failurePicturePath());
        setgirlpictureSlot(&failure);
    });
    connect(this, &MainWidget::closeSig, m_engine, &PhotoEngine::close);
    return m_engine;
}

const TitleBar& MainWidget::titleBar() const
{
    if (!m_titleBar)
        m_titleBar = std::make_unique<TitleBar>();
    return *m_titleBar;
}

BigClock* MainWidget::bigClock()
{
    if (m_bigClock)
        return m_bigClock;
    // A window of its own, starting from where the engine is; the small clock already has
    // the engine's picture, so the window's copy is not handed on again.
    m_bigClock = new BigClock(engine(), nullptr);
    connect(this, &MainWidget::closeSig, m_bigClock, &BigClock::closeSlot);
    return m_bigClock;
}

TrayController* MainWidget::tray()
{
    if (m_tray)
        return m_tray;
    m_tray = new TrayController(this, this);
    m_tray->setWaitingSender([this] { return m_session->firstWaitingSender(); });
    m_session->addAlertSink(m_tray);
    connect(m_tray, &TrayController::optionSig, this, &MainWidget::menuOptionSlot);
    connect(m_tray, &TrayController::changeUserSig, this, &MainWidget::menuChangeUserSlot);
    connect(m_tray, &TrayController::updateSig, this, &MainWidget::menuUpdateSlot);
    connect(m_tray, &TrayController::aboutSig, this, &MainWidget::menuAboutSlot);
    connect(m_tray, &TrayController::openWaitingChatSig, this,
            [this](qint64) { openWaitingChat(); });
    connect(m_tray, &TrayController::showWindowSig, this, [this] {
        showNormal();
        activateWindow();
    });
    // Messages that came before the icon did blink it now.
    m_tray->startBlinkSlot();
    return m_tray;
}

ListsWidget* MainWidget::lists()
{
    // Made when first needed (at the sign-in), so that a start shows the form sooner.
    if (!m_lists)
        recreateLists();
    return m_lists;
}

NotifyWidget* MainWidget::notifyWidget()
{
    if (!m_notify)
        m_notify = new NotifyWidget(this);
    return m_notify;
}

void MainWidget::recreateLists()
{
    endLists();
    m_lists = new ListsWidget;
    // The rows scroll inside a panel of a fixed height; the window keeps its size whatever
    // the lists hold.
    m_lists->setFixedHeight(kListsHeight);
    connectLists();
}

void MainWidget::endLists()
{
    if (!m_lists)
        return;
    ListsWidget* old = m_lists;
    m_lists = nullptr;
    m_ui->stackedWidget->removeWidget(old);
    // Its card and boxes close now; the panel itself goes once the event loop is back, as
    // the end may come while one of its handlers runs.
    old->endSession();
    old->hide();
    old->deleteLater();
}

void MainWidget::connectLists()
{
    // Every panel, the first and each one rebuilt after a sign-out, hears the same.
    ListsWidget* lists = m_lists;
    connect(this, &MainWidget::sendChatMsgInfo, lists, &ListsWidget::receiveChatMsgInfoSlot);
    connect(lists, &ListsWidget::openChatSig, ChatManager::instance(), &ChatManager::openChat);
    connect(ChatManager::instance(), &ChatManager::doneChatMsgSig, lists,
            &ListsWidget::doneChatMsgSlot);
    // What waited before the panel existed pulses in it as soon as it does.
    const auto waiting = m_session->waitingMessages();
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        if (!it.value().isEmpty())
            lists->receiveChatMsgInfoSlot(it.value().constLast());
    }
}

void MainWidget::btn_updown_clicked(bool checked)
{
    // The arrow's picture follows the button's checked state in the skin.
    QStackedWidget* pages = m_ui->stackedWidget;
    pages->setVisible(checked);
    if (!checked) {
        pages->removeWidget(m_login);
        if (m_lists)
            pages->removeWidget(m_lists);
    } else {
        QWidget* shown = isLoggedIn() ? static_cast<QWidget*>(lists()) : m_login;
        QWidget* other = isLoggedIn() ? static_cast<QWidget*>(m_login) : m_lists;
        if (other)
            pages->removeWidget(other);
        if (shown) {
            if (pages->indexOf(shown) < 0)
                pages->addWidget(shown);
            pages->setCurrentWidget(shown);
        }
        if (shown == m_login)
            m_login->focusFirstField();
    }
    // The page area's layout settles first: the frame's size follows from the content's.
    m_ui->verticalLayout->activate();
    if (QLayout* layout = this->layout())
        layout->activate();
    adjustSize();
    qDebug() << "btn_updown_clicked-->" << checked;
}

void MainWidget::loginSlot(bool ok)
{
    // The web side's answer; the session goes on to the message server by itself and says
    // how that ended (signedIn or signInFailed).
    qDebug() << "MainWidget::loginSlot" << ok;
}

void MainWidget::signedIn()
{
    Q_EMIT loginSig(true);
    // The first pages are asked for first (off the GUI thread); the head, the name and the
    // switch to the panel are done while they are on their way.
    getPersonListSlot();
    setLoginState(true);
    btn_updown_clicked(true);
    m_ui->btn_updown->setChecked(true);
}

void MainWidget::signInFailed(const QString& text)
{
    Q_EMIT loginSig(false);
    MyMessageBox::error(this, kTitle, text);
}

void MainWidget::getPersonListSlot()
{
    qDebug() << "MainWidget::getPersonListSlot";
    if (isLoggedIn())
        lists()->getPersonList(&m_session->onlineMap());
}

void MainWidget::changeLoactionSlot()
{
    qDebug() << "changeLoactionSlot";
    if (isLoggedIn())
        setLoginState(true);
}

void MainWidget::messagesWaiting(const QList<stChatMsgInfo>& batch)
{
    // The panel puts each sender that now waits among the recent contacts once, with the
    // newest message, however many came.
    const auto& waiting = m_session->waitingMessages();
    for (const stChatMsgInfo& message : ClientSession::newestPerSender(batch)) {
        if (waiting.contains(message.senderId))
            Q_EMIT sendChatMsgInfo(message);
    }
}

void MainWidget::setSoundPlayer(std::function<void()> play)
{
    m_sound->setPlayer(std::move(play));
}

DesktopNotifier* MainWidget::notifier()
{
    // Made when first needed: most sessions have a tray and never talk to the bus.
    if (!m_notifier) {
        m_notifier = new DesktopNotifier(this);
        connect(m_notifier, &DesktopNotifier::activated, this,
                [this](qint64 userid) { openChatWith(userid); });
    }
    return m_notifier;
}

void MainWidget::changeStatusSlot(qint64 userid, int from, int status)
{
    presenceSlot({PresenceChange{userid, from, status}});
}

void MainWidget::presenceSlot(const QList<PresenceChange>& batch)
{
    if (Config::instance()->onlineRemind()) {
        QList<qint64> cameOnline;
        for (const PresenceChange& change : batch) {
            if (change.status == 1)
                cameOnline.append(change.userid);
        }
        if (!cameOnline.isEmpty())
            m_reminders->cameOnline(cameOnline);
    }
    if (!m_lists)
        return;
    QList<QPair<qint64, int>> changes;
    changes.reserve(batch.size());
    for (const PresenceChange& change : batch)
        changes.append({change.userid, change.status});
    m_lists->changeStatusesSlot(changes);
}

InfoWidget* MainWidget::tipWindow() const
{
    return m_tip;
}

void MainWidget::keepPopup(QWidget* popup)
{
    m_popups.removeAll(nullptr);
    m_popups.append(popup);
}

QList<QWidget*> MainWidget::sessionPopups() const
{
    QList<QWidget*> up;
    for (const QPointer<QWidget>& popup : m_popups) {
        if (popup)
            up.append(popup);
    }
    return up;
}

void MainWidget::closeSessionPopups()
{
    m_reminders->clear();
    const QList<QWidget*> up = sessionPopups();
    m_popups.clear();
    for (QWidget* popup : up) {
        popup->hide();
        popup->deleteLater();
    }
    if (m_notify) {
        // Its rows are the old account's: a fresh pop-up comes with the next notice.
        m_notify->hide();
        m_notify->deleteLater();
        m_notify = nullptr;
    }
}

void MainWidget::newNoticeSlot(const QMap<int, int>& notices)
{
    // Minimized or closed to the tray: the pop-up would float beside a clock nobody sees.
    if (isMinimized() || !isVisible()) {
        if (!Config::instance()->onlineRemind())
            return;
        // One tip window while it is up: a later map updates its rows rather than piling
        // windows up in the same corner.
        if (!m_tip) {
            m_tip = new InfoWidget;
            m_tip->setAttribute(Qt::WA_DeleteOnClose);
            keepPopup(m_tip);
        }
        m_tip->setNotices(notices);
        m_tip->show();
        m_tip->raise();
        return;
    }
    NotifyWidget* notify = notifyWidget();
    notify->setNotices(notices);
    const Clock* small = m_ui->smallclock;
    const QPoint corner = small->mapToGlobal(QPoint(0, 0));
    notify->adjustSize();
    notify->move(corner.x() + small->width() - notify->width(), corner.y() + small->height());
    notify->show();
}

void MainWidget::setgirlpictureSlot(QPixmap* picture)
{
    m_ui->smallclock->setPicture(picture);
}

void MainWidget::showbigclockSlot(bool show)
{
    Q_EMIT showbigclockSig(show);
    // Only the double-click on the small clock opens the photo's home page; the hotkey's
    // hide and show announce themselves by the same signal but never start a browser.
    engine()->openHomepage();
}

void MainWidget::signedOut(ClientSession::SignOutReason reason)
{
    // The session has withdrawn the socket and dropped its state; the chat manager has
    // ended the chat windows and the sinks their alerts. What is left on screen goes here.
    setLoginState(false);
    // The next person at this desk does not get the last one's typed password.
    m_login->clearPassword();
    closeSessionPopups();
    // The old panel goes with its rows; a fresh one comes with the next sign-in.
    endLists();
    if (reason == ClientSession::SignOutReason::Leaving)
        return;
    btn_updown_clicked(true);
    m_ui->btn_updown->setChecked(true);
    const QString text = ClientSession::signOutText(reason);
    if (!text.isEmpty())
        MyMessageBox::error(this, kTitle, text);
    showNormal();
    activateWindow();
}

void MainWidget::menuChangeUserSlot()
{
    if (!MyMessageBox::question(this, kTitle, QStringLiteral("是否切换用户？")))
        return;
    m_session->signOut(ClientSession::SignOutReason::ChangeUser);
}

void MainWidget::menuOptionSlot()
{
    if (!m_options) {
        m_options = new Options(this);
        // Says next to the hotkey setting when this desktop gives no hotkey.
        m_options->setHotkey(m_hotkey);
        connect(m_options, &Options::saveSig, this, &MainWidget::registerHotkeySlot);
    }
    m_options->exec();
}

void MainWidget::menuUpdateSlot()
{
    if (!m_update)
        m_update = new UpdateWidget(this);
    // The version is asked off the GUI thread; the dialog opens with the answer.
    m_update->showWhenChecked();
}

void MainWidget::menuAboutSlot()
{
    if (!m_about)
        m_about = new AboutWidget(this);
    m_about->exec();
}

void MainWidget::registerHotkeySlot()
{
    const Config* config = Config::instance();
    m_hotkey->unregisterHotkey();
    const GlobalHotkey::Result result =
        config->hotkeyValid() ? m_hotkey->registerHotkey(config->modifiers(), config->virtualKey())
                              : GlobalHotkey::Invalid;
    qDebug() << "registerHotkeySlot->" << config->keys() << result;
    if (result == GlobalHotkey::Conflict || result == GlobalHotkey::Invalid)
        MyMessageBox::error(nullptr, kTitle, QStringLiteral("热键冲突，注册失败！"));
}

void MainWidget::hotkeyToggleSlot()
{
    // What the user sees decides: a window already out of sight (closed to the tray,
    // minimized) comes back at the first press, one the tray brought back hides at it.
    if (isVisible() && !isMinimized()) {
        // Hidden, never closed: with close-hides off, or without a tray, closing would leave.
        hide();
        Q_EMIT showbigclockSig(false);
        m_hiddenByHotkey = true;
    } else {
        showNormal();
        raise();
        activateWindow();
        Q_EMIT showbigclockSig(true);
        m_hiddenByHotkey = false;
    }
}

bool MainWidget::openWaitingChat()
{
    const std::optional<qint64> sender = m_session->firstWaitingSender();
    if (!sender)
        return false;
    openChatWith(*sender);
    return true;
}

void MainWidget::openChatWith(qint64 userid, const QString& nickName)
{
    if (m_notifier)
        m_notifier->withdraw(userid);
    const quint64 epoch = m_session->epoch();
    lookUpPerson(this, userid, [this, epoch, nickName](const PersonInfo& found, bool ok) {
        // A conversation of the last account never opens in the next one.
        if (!m_session->isCurrent(epoch) || !isLoggedIn())
            return;
        PersonInfo person = found;
        if (!ok && !nickName.isEmpty())
            person.setNickName(nickName);
        ChatManager::instance()->openChat(person);
    });
}

void MainWidget::remind_clickedSlot()
{
    qDebug() << "on_btn_remind_clicked";
}

void MainWidget::sound_clickedSlot(bool)
{
    qDebug() << "on_btn_sound_clicked";
}

void MainWidget::skin_clickedSlot()
{
    qDebug() << "on_btn_skin_clicked";
}

void MainWidget::login_clickedSlot(ClickLabel*)
{
    if (!isLoggedIn())
        btn_updown_clicked(true);
    m_ui->btn_updown->setChecked(true);
}

void MainWidget::showEvent(QShowEvent* event)
{
    MaskWidget::showEvent(event);
    adjustSize();
}

bool MainWidget::askToLeave()
{
    const auto open = ChatManager::instance()->chatWidgets();
    if (open.isEmpty())
        return true;
    if (!MyMessageBox::question(this, kTitle, QStringLiteral("有聊天窗口未关闭，确定退出？")))
        return false;
    ChatManager::instance()->closeAll();
    return true;
}

void MainWidget::closeEvent(QCloseEvent* event)
{
    if (tray()->isTrayVisible() && Config::instance()->closeHide()) {
        hide();
        event->ignore();
        return;
    }
    if (m_program->isLeaving()) {
        event->accept();
        return;
    }
    if (!askToLeave()) {
        event->ignore();
        // "退出" hid the tray icon first; the user stays, and so does the icon.
        tray()->trayIcon()->setVisible(true);
        return;
    }
    QApplication::setQuitOnLastWindowClosed(true);
    // Look-ups still waiting for their turn would only keep the leaving waiting.
    WebTask::abandonLookUps();
    // The server hears "logout" and the session ends as every session does.
    m_session->signOut(ClientSession::SignOutReason::Leaving);
    Q_EMIT closeSig();
    // The companion hears "stop"; the event loop ends a grace second later, without running
    // a nested loop inside this handler.
    m_program->leave();
    event->accept();
}

void MainWidget::leaveWithoutAsking()
{
    if (m_program->isLeaving())
        return;
    ChatManager::instance()->closeAll();
    WebTask::abandonLookUps();
    m_session->signOut(ClientSession::SignOutReason::Leaving);
    Q_EMIT closeSig();
    // Gone from the screen and the tray at once; the process follows after the grace.
    tray()->trayIcon()->hide();
    hide();
    m_program->leave();
}
