#pragma once

#include <QtGlobal>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

// Another X client on the test's server, to hold a key combination before the program does
// and to see what the program left free.
class OtherXClient
{
public:
    // X error of a grab that another client holds.
    static constexpr int kBadAccess = 10;

    OtherXClient();
    ~OtherXClient();

    OtherXClient(const OtherXClient&) = delete;
    OtherXClient& operator=(const OtherXClient&) = delete;

    bool isValid() const { return m_symbols != nullptr; }

    // The X error of grabbing the key with exactly `modifiers` (X11 mask), 0 when it is ours.
    int grab(quint16 modifiers, quint32 keysym);
    void ungrab(quint16 modifiers, quint32 keysym);
    // The keyboard's modifier state, lock keys included.
    quint16 state();
    // A small window of this client, mapped, and the input focus given to it as a click in
    // another program's window would; false when the server did not take it.
    bool focusOwnWindow();

private:
    xcb_keycode_t keycode(quint32 keysym);

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
    xcb_window_t m_window = 0;
};
