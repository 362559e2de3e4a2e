#pragma once

#include <QList>
#include <QString>

#include <xcb/xcb.h>

// The windows another process shows on the test's X server, found by the process id the
// toolkit puts on each of them (_NET_WM_PID), and the close request a window manager sends.
// Without a window manager every top-level window is a child of the root window.
class ProgramWindows
{
public:
    explicit ProgramWindows(qint64 pid);
    ~ProgramWindows();

    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    bool isValid() const { return m_root != 0; }

    // The process's top-level windows titled `title`, mapped or not.
    QList<xcb_window_t> topLevels(const QString& title);
    // The first of them that is on the screen; 0 when none is.
    xcb_window_t shownTopLevel(const QString& title);
    // Whether any top-level window of the process is on the screen, whatever its title.
    bool anyTopLevelShown();
    bool isShown(xcb_window_t window);
    // A window of the process that another client has taken into one of its own (an icon in
    // a tray) and that is on the screen.
    bool hasEmbeddedWindow();
    // WM_DELETE_WINDOW, as a window manager sends it for the close button of a title bar.
    bool requestClose(xcb_window_t window);

private:
    QList<xcb_window_t> children(xcb_window_t window);
    qint64 pidOf(xcb_window_t window);
    QString titleOf(xcb_window_t window);
    bool embeddedBelow(xcb_window_t window, int depth);
    xcb_atom_t atom(const char* name);

    qint64 m_pid;
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
    xcb_atom_t m_nameAtom = 0;
    xcb_atom_t m_utf8Atom = 0;
    xcb_atom_t m_protocolsAtom = 0;
    xcb_atom_t m_deleteAtom = 0;
};
