/*
 * Finds the windows of one process on the X server and asks them to close, over a connection of
 * its own. The constructor interns every atom the queries need and sets the root only when all
 * succeeded, so isValid() means all atoms are known. Top-level lookups scan the root's direct
 * children and compare each window's _NET_WM_PID with the process id and its _NET_WM_NAME with the
 * title. Embedding is found by descending a bounded number of levels into windows of other
 * processes. Each query waits for its reply.
 */
#include "programwindows.h"

#include <cstdlib>
#include <cstring>

namespace {
// Deep enough for a tray host's panel, its socket and the icon in it.
constexpr int kEmbedDepth = 6;
} // namespace

ProgramWindows::ProgramWindows(qint64 pid)
    : m_pid(pid)
    , m_connection(xcb_connect(nullptr, nullptr))
{
    // On a failed connection m_root stays 0 and isValid() reports false.
    if (xcb_connection_has_error(m_connection))
        return;
    m_pidAtom = atom("_NET_WM_PID");
    m_nameAtom = atom("_NET_WM_NAME");
    m_utf8Atom = atom("UTF8_STRING");
    m_protocolsAtom = atom("WM_PROTOCOLS");
    m_deleteAtom = atom("WM_DELETE_WINDOW");
    // Any atom left at 0 leaves m_root at 0 as well.
    if (m_pidAtom && m_nameAtom && m_utf8Atom && m_protocolsAtom && m_deleteAtom)
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

ProgramWindows::~ProgramWindows()
{
    xcb_disconnect(m_connection);
}

QList<xcb_window_t> ProgramWindows::topLevels(const QString& title)
{
    QList<xcb_window_t> found;
    const QList<xcb_window_t> all = children(m_root);
    for (xcb_window_t window : all) {
        // pidOf gives -1 for a window without a usable pid property, so such windows never match.
        if (pidOf(window) == m_pid && titleOf(window) == title)
            found.append(window);
    }
    return found;
}

xcb_window_t ProgramWindows::shownTopLevel(const QString& title)
{
    const QList<xcb_window_t> windows = topLevels(title);
    for (xcb_window_t window : windows) {
        if (isShown(window))
            return window;
    }
    return 0;
}

bool ProgramWindows::anyTopLevelShown()
{
    const QList<xcb_window_t> all = children(m_root);
    for (xcb_window_t window : all) {
        if (pidOf(window) == m_pid && isShown(window))
            return true;
    }
    return false;
}

bool ProgramWindows::isShown(xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
    // A null reply, as for a window already gone, counts as not shown. VIEWABLE also requires
    // every ancestor to be mapped.
    const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return shown;
}

bool ProgramWindows::hasEmbeddedWindow()
{
    const QList<xcb_window_t> all = children(m_root);
    for (xcb_window_t window : all) {
        // The process's own top-levels are skipped as starting points, so a match means a shown
        // window of the process lies inside another client's tree.
        if (pidOf(window) != m_pid && embeddedBelow(window, kEmbedDepth))
            return true;
    }
    return false;
}

bool ProgramWindows::requestClose(xcb_window_t window)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    // ICCCM client message form: type WM_PROTOCOLS, first data word the protocol atom, second a
    // timestamp.
    event.type = m_protocolsAtom;
    event.data.data32[0] = m_deleteAtom;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the event goes to the window's creator. The checked request reports
    // a server error, such as an unknown window, as a false result.
    xcb_generic_error_t* error = xcb_request_check(
        m_connection, xcb_send_event_checked(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                             reinterpret_cast<const char*>(&event)));
    const bool sent = error == nullptr;
    std::free(error);
    return sent;
}

QList<xcb_window_t> ProgramWindows::children(xcb_window_t window)
{
    QList<xcb_window_t> list;
    xcb_query_tree_reply_t* reply =
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
    if (!reply)
        return list;
    const xcb_window_t* windows = xcb_query_tree_children(reply);
    const int count = xcb_query_tree_children_length(reply);
    for (int i = 0; i < count; ++i)
        list.append(windows[i]);
    std::free(reply);
    return list;
}

qint64 ProgramWindows::pidOf(xcb_window_t window)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    qint64 pid = -1;
    // Only one 32-bit CARDINAL is accepted (long length 1, 4 bytes); anything else leaves -1.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        pid = *static_cast<const quint32*>(xcb_get_property_value(reply));
    std::free(reply);
    return pid;
}

QString ProgramWindows::titleOf(xcb_window_t window)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, m_nameAtom, m_utf8Atom, 0, 256),
        nullptr);
    QString title;
    if (reply && reply->format == 8)
        title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                  xcb_get_property_value_length(reply));
    std::free(reply);
    return title;
}

bool ProgramWindows::embeddedBelow(xcb_window_t window, int depth)
{
    // depth counts the levels still to descend. With kEmbedDepth 6, windows down to six levels
    // below a top-level window are checked.
    if (depth == 0)
        return false;
    const QList<xcb_window_t> list = children(window);
    for (xcb_window_t child : list) {
        if ((pidOf(child) == m_pid && isShown(child)) || embeddedBelow(child, depth - 1))
            return true;
    }
    return false;
}

xcb_atom_t ProgramWindows::atom(const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}
