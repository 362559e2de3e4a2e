/*
 * Registers one system-wide hotkey by one of two routes and reports each press as activated().
 * registerHotkey() first releases the old hotkey. On X11 it picks the route at once and grabs the
 * key on every root window. On Wayland the route stays Deciding until the PortalShortcut probe
 * answers, and onProbed() then binds through the portal or falls back to the grab through
 * registerOnRoute(). These paths share m_wanted, m_awaiting and m_probing: m_awaiting lets
 * finish() emit registrationFinished() only while a Pending answer is owed, and m_probing keeps at
 * most one probe in flight.
 */
#include "globalhotkey.h"
#include "platformchoice.h"
#include "portalshortcut.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDebug>
#include <QGuiApplication>
#include <QProcessEnvironment>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace {
constexpr quint32 kKeysymSpace = 0x0020;
constexpr quint32 kKeysymF1 = 0xffbe;
constexpr quint32 kKeysymNumLock = 0xff7f;
constexpr int kVkSpace = 0x20;
constexpr int kVkF1 = 0x70;
constexpr int kVkF24 = 0x87;
constexpr quint8 kBadAccess = 10; // X error: the grab is held by another client

xcb_connection_t* x11Connection()
{
    // Null when there is no GUI application or Qt does not run on the xcb platform; every caller
    // reads null as "no grab is possible".
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

bool waylandSession()
{
    return Desktop::isWaylandSession(QProcessEnvironment::systemEnvironment());
}

// The session bus only where the hotkey needs it: an X11 session never opens it for this.
QDBusConnection busForHotkey(bool wayland)
{
    // On X11 the constructor never creates a PortalShortcut, so this unconnected connection is
    // never used.
    return wayland ? QDBusConnection::sessionBus() : QDBusConnection(QString());
}

// One line per process, not one per registration attempt.
void reportUnsupported()
{
    // A function-local static is shared by every GlobalHotkey in the process, so a second instance
    // stays silent too.
    static bool reported = false;
    if (reported)
        return;
    reported = true;
    const QString platform = QGuiApplication::platformName();
    qDebug() << "GlobalHotkey-> no global hotkey on this platform, running without:"
             << (platform.isEmpty() ? QStringLiteral("no GUI") : platform);
}

QList<xcb_window_t> rootWindows(xcb_connection_t* connection)
{
    // The grab goes on each of these, and nativeEventFilter() matches a press's event window
    // against them.
    QList<xcb_window_t> roots;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it))
        roots.append(it.data->root);
    return roots;
}

using KeySymbols = std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)>;

// Every keycode that produces `keysym` in the current keyboard map.
QList<quint8> keycodesFor(xcb_key_symbols_t* symbols, quint32 keysym)
{
    QList<quint8> codes;
    xcb_keycode_t* list = xcb_key_symbols_get_keycode(symbols, keysym);
    // The list ends at XCB_NO_SYMBOL; a null list means no key produces the keysym, and the loop
    // does not run. Duplicates are skipped so each keycode is grabbed once.
    for (xcb_keycode_t* code = list; code && *code != XCB_NO_SYMBOL; ++code) {
        if (!codes.contains(*code))
            codes.append(*code);
    }
    // The list is heap-allocated by the library and freed with free(); free(nullptr) does nothing.
    std::free(list);
    return codes;
}

// The modifier bit Num Lock sets: Mod2 on nearly every keymap, but the map decides.
quint16 numLockMask(xcb_connection_t* connection, xcb_key_symbols_t* symbols)
{
    const QList<quint8> numLock = keycodesFor(symbols, kKeysymNumLock);
    // This is a synchronous round trip; a null reply means the request failed, and the function
    // falls back to Mod2.
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (!reply)
        return XCB_MOD_MASK_2;
    quint16 mask = 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    // The reply holds 8 rows of keycodes_per_modifier keycodes (Shift, Lock, Control, Mod1..Mod5),
    // and the first row holding a Num Lock keycode wins. Example: Num Lock in row 4 (Mod2) gives 1
    // << 4 = 0x10.
    for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            if (numLock.contains(codes[modifier * perModifier + i])) {
                mask = quint16(1u << modifier);
                break;
            }
        }
    }
    std::free(reply);
    // No row holds a Num Lock keycode (Num Lock is unmapped), so Mod2 is still used.
    return mask ? mask : quint16(XCB_MOD_MASK_2);
}
} // namespace

GlobalHotkey::GlobalHotkey(QObject* parent)
    : GlobalHotkey(waylandSession(), busForHotkey(waylandSession()), parent)
{
}

// On X11 no portal is made, and registerHotkey() sets the route on each call. On Wayland m_route
// stays Deciding until the first probe answers.
GlobalHotkey::GlobalHotkey(bool waylandSession, const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_wayland(waylandSession)
{
    if (!m_wayland)
        return;
    // m_portal is owned by this object. Every later use of it happens on the Wayland path only,
    // where it is non-null, or is guarded.
    m_portal = new PortalShortcut(bus, this);
    connect(m_portal, &PortalShortcut::probed, this, &GlobalHotkey::onProbed);
    connect(m_portal, &PortalShortcut::bound, this, &GlobalHotkey::onPortalBound);
    connect(m_portal, &PortalShortcut::lost, this, &GlobalHotkey::onPortalLost);
    // Portal presses go straight out as activated(), the same signal the grab emits.
    connect(m_portal, &PortalShortcut::activated, this, &GlobalHotkey::activated);
}

GlobalHotkey::~GlobalHotkey()
{
    // Releases the grabs, the portal binding and the native event filter, so none of them outlives
    // the object.
    unregisterHotkey();
}

GlobalHotkey::Route GlobalHotkey::chooseRoute(bool waylandSession, PortalAnswer portal,
                                              bool x11Connection)
{
    // Example: Wayland with Missing and an X connection gives X11Grab, and Wayland with NotAsked
    // gives Deciding whatever the connection.
    if (waylandSession) {
        if (portal == PortalAnswer::NotAsked)
            return Route::Deciding;
        if (portal == PortalAnswer::HasGlobalShortcuts)
            return Route::Portal;
    }
    return x11Connection ? Route::X11Grab : Route::None;
}

int GlobalHotkey::x11Modifiers(int modifiers)
{
    // The hotkey bits are alt 1, ctrl 2, shift 4 and win 8. Example: 6 (ctrl+shift) gives
    // Control|Shift = 4|1 = 5, and 16 or -1 gives -1.
    constexpr int known = 1 | 2 | 4 | 8;
    if (modifiers < 0 || (modifiers & ~known))
        return -1;
    int mask = 0;
    if (modifiers & 1)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & 2)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & 4)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & 8)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

quint32 GlobalHotkey::keysymForVirtualKey(int virtualKey)
{
    // Letters have upper-case key codes; the keymap lists the lower-case keysym.
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return quint32(virtualKey - 'A' + 'a');
    if (virtualKey >= '0' && virtualKey <= '9')
        return quint32(virtualKey);
    if (virtualKey == kVkSpace)
        return kKeysymSpace;
    // F keys are consecutive in both numberings. Example: 0x71 (F2) gives 0xffbe + 1 = 0xffbf.
    if (virtualKey >= kVkF1 && virtualKey <= kVkF24)
        return kKeysymF1 + quint32(virtualKey - kVkF1);
    return 0;
}

GlobalHotkey::Result GlobalHotkey::registerHotkey(int modifiers, int virtualKey)
{
    // Each call starts from nothing, so a failing registration leaves no hotkey at all, not the
    // old one.
    unregisterHotkey();

    // On X11 the route follows whether an X connection exists right now. On Wayland it is whatever
    // the last probe or loss left.
    if (!m_wayland)
        setRoute(chooseRoute(false, PortalAnswer::NotAsked, x11Connection() != nullptr));
    // The grab answers synchronously and never returns Pending.
    if (m_route == Route::X11Grab)
        return grab(modifiers, virtualKey);
    if (m_route == Route::None) {
        reportUnsupported();
        return Unsupported;
    }

    // The portal's trigger syntax names the same keys the grab knows: refuse at once what
    // neither route could take, as the grab does.
    if (PortalShortcut::triggerFor(modifiers, virtualKey).isEmpty()) {
        // Example: modifiers 2 with key 'A' gives "CTRL+a". A key outside letters, digits, space
        // and F1..F24 gives an empty trigger, so the call returns Invalid without touching the
        // portal.
        qDebug() << "GlobalHotkey-> no trigger for modifiers" << modifiers << "key" << virtualKey;
        return Invalid;
    }
    // The combination is kept so that onProbed() or onPortalLost() can register it once the route
    // is known.
    m_wanted = true;
    m_awaiting = true;
    m_wantedModifiers = modifiers;
    m_wantedKey = virtualKey;
    if (m_route == Route::Deciding) {
        // If a probe is already in flight, from an earlier call, it is not repeated; its answer
        // serves the newest combination.
        if (!m_probing) {
            m_probing = true;
            m_portal->probe();
        }
    } else {
        registerOnRoute();
    }
    // Only the Deciding and Portal routes get here; the outcome follows as registrationFinished().
    return Pending;
}

void GlobalHotkey::registerOnRoute()
{
    switch (m_route) {
    case Route::Portal:
        qDebug() << "GlobalHotkey-> asking the portal, modifiers" << m_wantedModifiers << "key"
                 << m_wantedKey;
        m_portal->bind(PortalShortcut::triggerFor(m_wantedModifiers, m_wantedKey));
        break;
    case Route::X11Grab: {
        // This is the fallback after a probe. The caller already got Pending, so the result goes
        // out through finish(), and m_wanted stays set only on success.
        const Result result = grab(m_wantedModifiers, m_wantedKey);
        m_wanted = result == Registered;
        finish(result);
        break;
    }
    case Route::None:
        reportUnsupported();
        m_wanted = false;
        finish(Unsupported);
        break;
    // Nothing to do until the probe answers.
    case Route::Deciding:
        break;
    }
}

void GlobalHotkey::finish(Result result)
{
    // Emits only while a Pending answer is owed. For example, a bound() that arrives after
    // unregisterHotkey() cleared m_awaiting is dropped.
    if (!m_awaiting)
        return;
    m_awaiting = false;
    Q_EMIT registrationFinished(result);
}

void GlobalHotkey::onProbed(bool hasGlobalShortcuts)
{
    m_probing = false;
    const PortalAnswer answer =
        hasGlobalShortcuts ? PortalAnswer::HasGlobalShortcuts : PortalAnswer::Missing;
    // The X connection is checked now, so a Wayland session without one, and without the portal
    // interface, ends at None.
    setRoute(chooseRoute(true, answer, x11Connection() != nullptr));
    qDebug() << "GlobalHotkey-> route on this Wayland session:" << m_route;
    // If nothing is wanted yet, the route is only recorded, and the next registerHotkey() uses it
    // directly.
    if (m_wanted)
        registerOnRoute();
}

void GlobalHotkey::onPortalBound(bool ok)
{
    // A bound() that arrives after the route moved away, for example after lost(), is ignored.
    if (m_route != Route::Portal)
        return;
    setAvailability(ok ? Availability::Available : Availability::Refused);
    // A refusal clears the wish, so a later loss of the portal does not ask again.
    if (!ok)
        m_wanted = false;
    finish(ok ? Registered : Refused);
}

void GlobalHotkey::onPortalLost()
{
    if (m_route != Route::Portal)
        return;
    // Look again: the portal may come back at once (D-Bus starts it), or the grab takes over.
    setRoute(Route::Deciding);
    if (!m_wanted)
        return;
    // m_awaiting is set again so that the new registration reports through registrationFinished(),
    // although the caller's Pending was already answered.
    m_awaiting = true;
    if (!m_probing) {
        m_probing = true;
        m_portal->probe();
    }
}

void GlobalHotkey::setRoute(Route route)
{
    // Availability follows the route, except on Portal, where onPortalBound() sets it. Deciding
    // resets it to Unknown.
    m_route = route;
    switch (route) {
    case Route::X11Grab:
        setAvailability(Availability::Available);
        break;
    case Route::None:
        setAvailability(Availability::Unavailable);
        break;
    case Route::Deciding:
        setAvailability(Availability::Unknown);
        break;
    case Route::Portal:
        break; // told by the portal's answer
    }
}

void GlobalHotkey::setAvailability(Availability availability)
{
    // Emits only on a real change, so setting the same route again stays quiet.
    if (availability == m_availability)
        return;
    m_availability = availability;
    Q_EMIT availabilityChanged(availability);
}

bool GlobalHotkey::isRegistered() const
{
    // Grabs count as registered on any route. The portal counts only while the route is Portal and
    // its session is bound to the wanted trigger.
    return !m_grabs.isEmpty() || (m_route == Route::Portal && m_portal->isBound());
}

GlobalHotkey::Result GlobalHotkey::grab(int modifiers, int virtualKey)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        reportUnsupported();
        return Unsupported;
    }
    const int mask = x11Modifiers(modifiers);
    const quint32 keysym = keysymForVirtualKey(virtualKey);
    // Modifiers and key are checked before any X request is sent.
    if (mask < 0 || keysym == 0) {
        qDebug() << "GlobalHotkey-> cannot grab modifiers" << modifiers << "key" << virtualKey;
        return Invalid;
    }

    // The keysym table is freed when symbols goes out of scope, on every return below.
    KeySymbols symbols(xcb_key_symbols_alloc(connection), &xcb_key_symbols_free);
    const QList<quint8> keycodes = keycodesFor(symbols.get(), keysym);
    // The current keyboard map has no key for this keysym.
    if (keycodes.isEmpty()) {
        qDebug() << "GlobalHotkey-> no key for keysym" << Qt::hex << keysym;
        return Invalid;
    }
    const quint16 numLock = numLockMask(connection, symbols.get());
    // The server matches modifiers exactly, so each combination is grabbed four times: plain, with
    // Num Lock, with Caps Lock, and with both. Example: ctrl (0x04) with Num Lock on Mod2 gives
    // 0x04, 0x14, 0x06 and 0x16.
    const quint16 lockMasks[] = {0, numLock, XCB_MOD_MASK_LOCK,
                                 quint16(numLock | XCB_MOD_MASK_LOCK)};

    // Send every grab, then collect the answers: one round trip per grab would be slow on a
    // remote display.
    QList<Grab> grabs;
    QList<xcb_void_cookie_t> cookies;
    for (const xcb_window_t root : rootWindows(connection)) {
        for (const quint8 keycode : keycodes) {
            for (const quint16 locks : lockMasks) {
                const Grab grab{root, keycode, quint16(mask | locks)};
                // Both grab modes are async, so the keyboard and pointer are not frozen while the
                // grab is active.
                cookies.append(xcb_grab_key_checked(connection, 1, root, grab.modifiers, keycode,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
                grabs.append(grab);
            }
        }
    }
    QList<Grab> held;
    bool conflict = false;
    // Cookies and grabs were appended together, so index i names the same grab in both lists.
    for (int i = 0; i < cookies.size(); ++i) {
        xcb_generic_error_t* error = xcb_request_check(connection, cookies.at(i));
        if (!error) {
            held.append(grabs.at(i));
            continue;
        }
        // One BadAccess makes the whole result Conflict; other errors alone give Invalid.
        if (error->error_code == kBadAccess)
            conflict = true;
        std::free(error);
    }
    if (held.size() != grabs.size()) {
        // Half a hotkey is none: give back what we got.
        releaseGrabs(held);
        qDebug() << "GlobalHotkey-> grab refused, modifiers" << modifiers << "key" << virtualKey;
        return conflict ? Conflict : Invalid;
    }

    // m_modifiers keeps the hotkey's own bits, and m_ignoredMask keeps the lock bits that
    // nativeEventFilter() strips from each press.
    m_grabs = held;
    m_modifiers = quint16(mask);
    m_ignoredMask = quint16(numLock | XCB_MOD_MASK_LOCK);
    // The filter is installed once and stays while the hotkey is held; unregisterHotkey() removes
    // it.
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    qDebug() << "GlobalHotkey-> registered, modifiers" << modifiers << "key" << virtualKey;
    return Registered;
}

void GlobalHotkey::unregisterHotkey()
{
    m_wanted = false;
    m_awaiting = false;
    // release() only schedules the portal's unbinding, which runs on a later turn of the event
    // loop.
    if (m_portal)
        m_portal->release();
    // The application object may already be gone when this runs from the destructor.
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    m_filterInstalled = false;
    releaseGrabs(m_grabs);
    m_grabs.clear();
}

void GlobalHotkey::releaseGrabs(const QList<Grab>& grabs)
{
    if (grabs.isEmpty())
        return;
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    for (const Grab& grab : grabs)
        xcb_ungrab_key(connection, grab.keycode, grab.root, grab.modifiers);
    // Ungrab requests carry no reply, so xcb_flush() sends them now instead of leaving them in the
    // output buffer.
    xcb_flush(connection);
}

bool GlobalHotkey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // Qt's xcb platform passes every X event here under this type name.
    if (m_grabs.isEmpty() || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of response_type marks events sent by another client; masking it lets those
    // count as presses too.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    // Lock bits, and any modifier outside the four hotkey modifiers, are dropped before the exact
    // comparison. Example: ctrl with Num Lock on (0x14) becomes 0x04 and matches m_modifiers 0x04,
    // but ctrl+shift (0x05) does not.
    const quint16 held =
        press->state & ~m_ignoredMask &
        (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
    for (const Grab& grab : std::as_const(m_grabs)) {
        // press->event is the grab window, a root window here, so a press matches the grab made on
        // that screen.
        if (grab.root == press->event && grab.keycode == press->detail && held == m_modifiers) {
            Q_EMIT activated();
            // Returning true keeps Qt from delivering the press any further.
            return true;
        }
    }
    return false;
}
