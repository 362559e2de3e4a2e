#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>

class PortalShortcut;
class QDBusConnection;

// The one system-wide hotkey. On an X11 session: a key grab on the root window for the
// configured modifiers and key, also with Num Lock and Caps Lock held, so that the lock keys
// never swallow it; presses arrive through a native event filter. On a Wayland session a grab
// through XWayland sees keys only while one of our windows has the focus, so the hotkey is
// bound through the desktop portal's GlobalShortcuts interface, and the grab is only the
// fallback where the portal has no such interface. Either way presses come as activated().
// Where nothing can give a global hotkey, availability() says so for the options dialog.
//
// It lives with the desktop hooks rather than in the main window, so that the grab is tested
// on its own and a grab for another desktop can sit beside it.
class GlobalHotkey : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Conflict and Invalid are both a failed registration to the user ("热键冲突，注册失败！");
    // Unsupported and Refused are not shown as a message box: the options dialog tells them.
    enum Result {
        Registered,
        Conflict,    // another client holds the combination
        Invalid,     // modifiers or key that cannot be grabbed (unknown word, unmapped key)
        Unsupported, // nothing here gives a global hotkey
        Pending,     // the desktop's portal was asked: registrationFinished() tells the outcome
        Refused      // (registrationFinished() only) the portal turned the shortcut down
    };
    Q_ENUM(Result)

    // Where the hotkey comes from.
    enum class Route {
        Deciding, // a Wayland session whose portal has not answered yet
        X11Grab,
        Portal,
        None
    };
    Q_ENUM(Route)

    // What the user is told next to the hotkey setting.
    enum class Availability {
        Unknown,     // nothing registered yet, or the portal's answer is still on its way
        Available,   // grabbed, or bound by the portal
        Unavailable, // no route gives a global hotkey on this desktop
        Refused      // the portal (the user, in the desktop's dialog) said no
    };
    Q_ENUM(Availability)

    // What the portal said about its GlobalShortcuts interface.
    enum class PortalAnswer { NotAsked, HasGlobalShortcuts, Missing };
    Q_ENUM(PortalAnswer)

    // The session kind from the environment; the portal on the session bus.
    explicit GlobalHotkey(QObject* parent = nullptr);
    // The session kind and the bus given (tests: a Wayland session on a private bus).
    GlobalHotkey(bool waylandSession, const QDBusConnection& bus, QObject* parent = nullptr);
    ~GlobalHotkey() override;

    // X11 sessions grab keys (when there is an X connection). Wayland sessions use the portal
    // when it has GlobalShortcuts, else the grab through XWayland, else nothing.
    static Route chooseRoute(bool waylandSession, PortalAnswer portal, bool x11Connection);

    // Releases the current hotkey, then takes `modifiers` (alt 1, ctrl 2, shift 4, win 8) with
    // `virtualKey` (the Windows key codes of the hotkey grammar). The X11 grab answers at once
    // and anything but Registered leaves no grab behind; the portal route answers Pending and
    // then registrationFinished(). A combination no route can take is Invalid at once.
    Result registerHotkey(int modifiers, int virtualKey);
    void unregisterHotkey();
    bool isRegistered() const;

    Route route() const { return m_route; }
    Availability availability() const { return m_availability; }

    // X11 modifier mask for the hotkey bits: alt → Mod1, ctrl → Control, shift → Shift,
    // win → Mod4; -1 for bits outside these four.
    static int x11Modifiers(int modifiers);
    // The keysym of a virtual key: letters, digits, space and F1..F24; 0 for any other.
    static quint32 keysymForVirtualKey(int virtualKey);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void activated();
    // The outcome of a registration that answered Pending (also after a fallback to the grab,
    // which can be a Conflict).
    void registrationFinished(GlobalHotkey::Result result);
    void availabilityChanged(GlobalHotkey::Availability availability);

private:
    struct Grab
    {
        quint32 root;
        quint8 keycode;
        quint16 modifiers; // with the lock bits it was grabbed under
    };

    Result grab(int modifiers, int virtualKey);
    void releaseGrabs(const QList<Grab>& grabs);
    void setRoute(Route route);
    void setAvailability(Availability availability);
    // Takes the wanted combination on the route now known.
    void registerOnRoute();
    void finish(Result result);
    void onProbed(bool hasGlobalShortcuts);
    void onPortalBound(bool ok);
    void onPortalLost();

    QList<Grab> m_grabs;
    quint16 m_modifiers = 0;   // the hotkey's own modifiers, without lock bits
    quint16 m_ignoredMask = 0; // Num Lock and Caps Lock bits
    bool m_filterInstalled = false;

    bool m_wayland = false;
    PortalShortcut* m_portal = nullptr; // only on a Wayland session
    bool m_probing = false;
    Route m_route = Route::Deciding;
    Availability m_availability = Availability::Unknown;
    bool m_wanted = false;   // a combination is registered, or on its way
    bool m_awaiting = false; // a Pending answer still owes registrationFinished()
    int m_wantedModifiers = 0;
    int m_wantedKey = 0;
};
