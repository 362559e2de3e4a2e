/*
 * Opens a separate xcb connection to the display and acts as another X client. It grabs and
 * releases keys on the root window, reads the pointer's modifier state, and can take the input
 * focus with a small window of its own. Key symbols become key codes through the key-symbols table
 * made at construction. Checked requests are waited for with xcb_request_check, so their errors
 * are known before the call returns.
 */
#include "otherxclient.h"

#include <cstdlib>

OtherXClient::OtherXClient()
    : m_connection(xcb_connect(nullptr, nullptr))
{
    // On a failed connection the root and the symbols stay unset; the destructor still
    // disconnects.
    if (xcb_connection_has_error(m_connection))
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    m_symbols = xcb_key_symbols_alloc(m_connection);
}

OtherXClient::~OtherXClient()
{
    if (m_window)
        xcb_destroy_window(m_connection, m_window);
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    xcb_disconnect(m_connection);
}

int OtherXClient::grab(quint16 modifiers, quint32 keysym)
{
    const xcb_keycode_t code = keycode(keysym);
    xcb_generic_error_t* error = xcb_request_check(
        m_connection, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, code,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    // The X error code, such as an access error when another client already holds the grab, or 0
    // on success.
    const int result = error ? error->error_code : 0;
    // xcb hands back replies and errors as malloc'd memory for the caller to free; free of null
    // does nothing.
    std::free(error);
    return result;
}

void OtherXClient::ungrab(quint16 modifiers, quint32 keysym)
{
    xcb_ungrab_key(m_connection, keycode(keysym), m_root, modifiers);
    // A round trip, so that the server has done it before the test goes on.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

quint16 OtherXClient::state()
{
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
    // The mask holds the modifier and button state; a failed query gives 0.
    const quint16 mask = reply ? reply->mask : 0;
    std::free(reply);
    return mask;
}

bool OtherXClient::focusOwnWindow()
{
    // The window is made once and kept until the destructor.
    if (!m_window) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 64, 64, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(m_connection, m_window);
    }
    // With POINTER_ROOT, focus reverts to the pointer's root if the window goes away.
    xcb_generic_error_t* error = xcb_request_check(
        m_connection, xcb_set_input_focus_checked(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT,
                                                  m_window, XCB_CURRENT_TIME));
    std::free(error);
    // Reading the focus back confirms that the server applied it.
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    const bool focused = reply && reply->focus == m_window;
    std::free(reply);
    return !error && focused;
}

xcb_keycode_t OtherXClient::keycode(quint32 keysym)
{
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
    // Only the first of the codes that produce the keysym is used.
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
}
