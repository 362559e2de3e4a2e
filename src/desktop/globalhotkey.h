#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>

// The one system-wide hotkey: a key grab on the X11 root window for the configured modifiers
// and key, also with Num Lock and Caps Lock held, so that the lock keys never swallow it.
// Presses arrive through a native event filter as activated(). Where no global hotkey can
// exist (Wayland, offscreen) registration logs one line and the program runs on without it.
//
// It lives with the desktop hooks rather than in the main window, so that the grab is tested
// on its own and a grab for another desktop can sit beside it.
class GlobalHotkey : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Conflict and Invalid are both a failed registration to the user ("热键冲突，注册失败！");
    // Unsupported is not shown, the program simply has no hotkey.
    enum Result {
        Registered,
        Conflict,   // another client holds the combination
        Invalid,    // modifiers or key that cannot be grabbed (unknown word, unmapped key)
        Unsupported // no X11 connection: no global hotkey on this platform
    };

    explicit GlobalHotkey(QObject* parent = nullptr);
    ~GlobalHotkey() override;

    // Releases the current grab, then grabs `modifiers` (alt 1, ctrl 2, shift 4, win 8) with
    // `virtualKey` (the Windows key codes of the hotkey grammar). Anything but Registered
    // leaves no grab behind.
    Result registerHotkey(int modifiers, int virtualKey);
    void unregisterHotkey();
    bool isRegistered() const { return !m_grabs.isEmpty(); }

    // X11 modifier mask for the hotkey bits: alt → Mod1, ctrl → Control, shift → Shift,
    // win → Mod4; -1 for bits outside these four.
    static int x11Modifiers(int modifiers);
    // The keysym of a virtual key: letters, digits, space and F1..F24; 0 for any other.
    static quint32 keysymForVirtualKey(int virtualKey);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void activated();

private:
    struct Grab
    {
        quint32 root;
        quint8 keycode;
        quint16 modifiers; // with the lock bits it was grabbed under
    };

    void releaseGrabs(const QList<Grab>& grabs);

    QList<Grab> m_grabs;
    quint16 m_modifiers = 0;   // the hotkey's own modifiers, without lock bits
    quint16 m_ignoredMask = 0; // Num Lock and Caps Lock bits
    bool m_filterInstalled = false;
};
