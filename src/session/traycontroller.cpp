/*
 * Builds the tray icon and its menu, keeps the "always on top" choice in the registry store, and
 * blinks the icon between the waiting sender's face and nothing while messages wait. It also
 * follows on the session bus whether a StatusNotifierItem host is present, so that a click opens
 * the right thing. The constructor builds everything and starts that watch. The blink timer starts
 * from messagesArrived and stops in changeTrayIconSlot once nothing waits, or in sessionEnded. Bus
 * answers are numbered through m_hostQuestion, so a reply that is out of date is dropped.
 */
#include "traycontroller.h"

#include "desktop.h"
#include "facemanager.h"
#include "registry.h"
#include "servicesettings.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDebug>
#include <QMenu>
#include <QWidget>

namespace {
const QString kOnTopAll = QStringLiteral("OnTopAll");
const QString kSelectedIcon = QStringLiteral(":/images/selected.png");
const QString kOnTopAllIcon = QStringLiteral(":/images/ontopall.png");
const QString kDefaultFace = QStringLiteral(":/images/default-face.png");

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

bool TrayController::isOnTopStored()
{
    return Registry::value(Registry::kalvoKey, kOnTopAll, false).toBool();
}

TrayController::TrayController(QWidget* window, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
    // The menu is a child of the window and goes with it; a null window leaves it without a
    // parent.
    m_menu = new QMenu(window);
    QAction* center = addEntry(QStringLiteral("打开个人中心"), QString());
    // The stored choice sets both the entry's icon and its check state, so the menu opens already
    // matching the window.
    const bool onTop = isOnTopStored();
    m_onTopAll = addEntry(QStringLiteral("始终在前"), onTop ? kSelectedIcon : kOnTopAllIcon);
    m_onTopAll->setCheckable(true);
    m_onTopAll->setChecked(onTop);
    QAction* options = addEntry(QStringLiteral("设置"), QStringLiteral(":/images/options.png"));
    QAction* feedback =
        addEntry(QStringLiteral("意见反馈"), QStringLiteral(":/images/feedback.png"));
    QAction* changeUser =
        addEntry(QStringLiteral("切换用户"), QStringLiteral(":/images/relogin.png"));
    QAction* update = addEntry(QStringLiteral("版本升级"), QStringLiteral(":/images/update.png"));
    QAction* about = addEntry(QStringLiteral("关于"), QStringLiteral(":/images/about.png"));
    QAction* exit = addEntry(QStringLiteral("退出"), QStringLiteral(":/images/exit.png"));

    // Options, change user, update and about are passed on as signals for the window; the other
    // entries are handled here.
    connect(center, &QAction::triggered, this, &TrayController::menuOpenCenterSlot);
    connect(m_onTopAll, &QAction::triggered, this, &TrayController::menuOnTopAllSlot);
    connect(options, &QAction::triggered, this, &TrayController::optionSig);
    connect(feedback, &QAction::triggered, this, &TrayController::menuFeedbackSlot);
    connect(changeUser, &QAction::triggered, this, &TrayController::changeUserSig);
    connect(update, &QAction::triggered, this, &TrayController::updateSig);
    connect(about, &QAction::triggered, this, &TrayController::aboutSig);
    connect(exit, &QAction::triggered, this, &TrayController::menuExitSlot);

    // A window built with the flag keeps its native window (a change would hide it).
    if (onTop && window && !window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        window->setWindowFlags(window->windowFlags() | Qt::WindowStaysOnTopHint);

    m_icon.setToolTip(QStringLiteral("卡沃珀岚"));
    m_icon.setContextMenu(m_menu);
    m_icon.setIcon(normalIcon());
    // The bus question goes out before the icon is made visible; its answer arrives later through
    // the event loop.
    watchStatusNotifierHost();
    m_icon.setVisible(true);
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayController::iconIsActivedSlot);

    // Each tick toggles between the face and an empty icon, so one full blink takes two ticks,
    // 1000 ms at 500 ms each.
    m_blinkTimer.setInterval(kBlinkInterval);
    connect(&m_blinkTimer, &QTimer::timeout, this, &TrayController::changeTrayIconSlot);
}

TrayController::~TrayController() = default;

QIcon TrayController::normalIcon()
{
    return QIcon(QStringLiteral(":/images/app.ico"));
}

QAction* TrayController::addEntry(const QString& text, const QString& icon)
{
    // A separator goes before every entry but the first, so the eight entries give seven
    // separators.
    if (!m_menu->actions().isEmpty())
        m_menu->addSeparator();
    // An empty path gives a null icon; the action is owned by the window when there is one,
    // otherwise by this controller.
    auto* action = new QAction(icon.isEmpty() ? QIcon() : QIcon(icon), text,
                               m_window ? static_cast<QObject*>(m_window) : this);
    m_menu->addAction(action);
    return action;
}

QList<QAction*> TrayController::entries() const
{
    QList<QAction*> list;
    const QList<QAction*> all = m_menu->actions();
    for (QAction* action : all) {
        if (!action->isSeparator())
            list.append(action);
    }
    return list;
}

bool TrayController::isTrayVisible() const
{
    // The injected check replaces the platform query; either way an icon hidden by menuExitSlot
    // also makes the tray count as not visible.
    const bool available = m_trayCheck ? m_trayCheck() : QSystemTrayIcon::isSystemTrayAvailable();
    return available && m_icon.isVisible();
}

std::optional<qint64> TrayController::waitingSender() const
{
    // With no function set, nothing ever counts as waiting, so the icon never blinks and clicks
    // only show the window.
    return m_waitingSender ? m_waitingSender() : std::nullopt;
}

void TrayController::startBlinkSlot()
{
    // Starts only when something waits and the timer is idle, so repeated batches do not restart
    // the blink phase.
    if (waitingSender() && !m_blinkTimer.isActive())
        m_blinkTimer.start();
}

void TrayController::messagesArrived(const QList<stChatMsgInfo>&,
                                     const QList<stChatMsgInfo>& waiting)
{
    // The batch itself is not used; only whether anything is still waiting matters.
    if (!waiting.isEmpty())
        startBlinkSlot();
}

void TrayController::sessionEnded()
{
    // Nothing of the old account blinks on: the normal icon, at once.
    m_blinkTimer.stop();
    m_icon.setIcon(normalIcon());
}

void TrayController::changeTrayIconSlot()
{
    // Asked again on every tick, so once the waiting messages are taken elsewhere the blink ends
    // at the next tick.
    const std::optional<qint64> sender = waitingSender();
    if (!sender) {
        m_blinkTimer.stop();
        m_icon.setIcon(normalIcon());
        return;
    }
    // A non-null icon (the normal one or a face) is cleared first; the next tick shows the face,
    // so the icon alternates every 500 ms.
    if (!m_icon.icon().isNull()) {
        m_icon.setIcon(QIcon());
        return;
    }
    // The sender id as decimal text is the face lookup key, e.g. 42 gives "42"; an empty path
    // falls back to the built-in default face.
    QString face = FaceManager::instance()->facePicturePath(QString::number(*sender));
    if (face.isEmpty())
        face = kDefaultFace;
    m_icon.setIcon(QIcon(face));
}

void TrayController::watchStatusNotifierHost()
{
    // Without a session bus no watch is set up and the host flag stays false, so only a double
    // click opens.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // A desktop whose panel starts (or restarts) after us gets its clicks all the same.
    auto* owner = new QDBusServiceWatcher(kWatcherService, bus,
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
    // A new owner means a watcher has started, so it is asked afresh; an empty owner means it is
    // gone, so any pending answer is voided and there is no host.
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (!newOwner.isEmpty()) {
                    askStatusNotifierHostSlot();
                    return;
                }
                ++m_hostQuestion; // an answer on its way is out of date
                setStatusNotifierHost(false);
            });
    // The watcher's own signals about hosts coming and going each trigger a new question.
    for (const char* change : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus.connect(kWatcherService, kWatcherPath, kWatcherService, QLatin1String(change), this,
                    SLOT(askStatusNotifierHostSlot()));
    askStatusNotifierHostSlot();
}

void TrayController::askStatusNotifierHostSlot()
{
    // Reads the watcher's IsStatusNotifierHostRegistered property through the standard D-Bus
    // Properties interface.
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Only a watcher that runs counts: asking must not start one.
    get.setAutoStartService(false);
    // Each question takes the next number and the reply handler keeps its own; with questions 3
    // and 4 in flight, the answer to 3 is dropped.
    const int question = ++m_hostQuestion;
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, question](QDBusPendingCallWatcher* answered) {
                // The pending-call watcher is freed whether or not its answer still counts.
                answered->deleteLater();
                if (question != m_hostQuestion)
                    return;
                const QDBusPendingReply<QDBusVariant> reply = *answered;
                // An error reply, such as no watcher running, counts as no host.
                setStatusNotifierHost(reply.isValid() && reply.value().variant().toBool());
            });
}

void TrayController::setStatusNotifierHost(bool host)
{
    // Only a change is logged; the value is stored every time.
    if (m_statusNotifierHost != host)
        qDebug() << "TrayController: StatusNotifierItem host" << host;
    m_statusNotifierHost = host;
}

bool TrayController::isStatusNotifierHost() const
{
    // A test's check takes precedence over the answer from the bus.
    return m_hostCheck ? m_hostCheck() : m_statusNotifierHost;
}

void TrayController::iconIsActivedSlot(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    // A single click opens only where a StatusNotifierItem host shows the icon, because no double
    // click ever arrives there.
    case QSystemTrayIcon::Trigger:
        if (isStatusNotifierHost())
            openFromTray();
        break;
    case QSystemTrayIcon::DoubleClick:
        // Only an XEmbed icon reports one. Where a StatusNotifierItem host shows such an icon
        // (through a proxy), the first press of the double click came as a click and acted.
        if (!isStatusNotifierHost())
            openFromTray();
        break;
    default:
        // Context opens the menu by itself; MiddleClick (SecondaryActivate on D-Bus) does
        // nothing.
        break;
    }
}

void TrayController::openFromTray()
{
    // A waiting sender comes first and its chat opens; otherwise the window is shown.
    if (const std::optional<qint64> sender = waitingSender())
        Q_EMIT openWaitingChatSig(*sender);
    else
        Q_EMIT showWindowSig();
}

void TrayController::menuOpenCenterSlot()
{
    Desktop::openUrl(ServiceSettings::current().siteUrl + QStringLiteral("/home/index"));
}

void TrayController::menuFeedbackSlot()
{
    Desktop::openUrl(QStringLiteral("%1").arg(ServiceSettings::current().siteUrl +
                                              QStringLiteral("/user/feedback")));
}

void TrayController::menuOnTopAllSlot(bool on)
{
    qDebug() << "menuOnTopAllSlot->" << on;
    // The window may already be destroyed, in which case the QPointer reads null and the flag is
    // skipped.
    if (m_window)
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // The entry's icon follows the choice, and the choice is stored so that isOnTopStored returns
    // it at the next start.
    m_onTopAll->setIcon(QIcon(on ? kSelectedIcon : kOnTopAllIcon));
    Registry::setValue(Registry::kalvoKey, kOnTopAll, on);
    // Changing the flags hides the window.
    if (m_window)
        m_window->showNormal();
}

void TrayController::menuExitSlot()
{
    // The icon is hidden first so that isTrayVisible is false by the time the window handles its
    // close, which then ends the program.
    m_icon.hide();
    if (m_window)
        m_window->close();
}
