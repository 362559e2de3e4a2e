#pragma once

#include <QPoint>
#include <QSize>

#include <functional>

class QMouseEvent;
class QPainter;
class QRect;
class QWidget;

// The title-bar behaviour that every own-drawn frame of the program shares: which title
// buttons show, dragging the window with the mouse, double-click maximizing and the shaped
// window mask. The window forwards its own mouse events (positions relative to the window);
// the frame keeps no widgets of its own.
class TitleFrame
{
public:
    enum TitleButton { CloseButton = 1, MaxButton = 2, MinButton = 4 };

    struct Buttons
    {
        QWidget* min = nullptr;
        QWidget* normal = nullptr; // null when the frame has no separate restore button
        QWidget* max = nullptr;
        QWidget* close = nullptr;
    };

    // With `dragFromTitleBarOnly` a press arms dragging only inside the title bar;
    // otherwise anywhere in the window.
    TitleFrame(QWidget* window, bool dragFromTitleBarOnly);
    // The window's title bar and buttons, once its form is built.
    void setTitleBar(QWidget* titleBar, const Buttons& buttons);

    // Without a skin the tool buttons would be blank: the style's title-bar glyphs stand in.
    static void useStyleGlyphs(const Buttons& buttons);

    int flags() const { return m_flags; }
    void setFlags(int flags) { m_flags = flags; }

    // Shows the buttons by the flags: with the maximize bit, a maximized window shows its
    // restore button and a normal one its maximize button.
    void updateButtons();
    // Maximized <-> normal; a restored window whose top lies above the screen comes down to
    // y = 0. Updates the buttons.
    void toggleMaximized();

    bool isDragging() const { return m_dragging; }
    void mousePress(QMouseEvent* event);
    void mouseMove(QMouseEvent* event);
    void mouseRelease(QMouseEvent* event);
    void endDrag() { m_dragging = false; }
    // Toggles maximized when the maximize bit is set and the click lies in the title bar
    // but not on a title button; true when it did.
    bool mouseDoubleClick(QMouseEvent* event);

    // Shapes the window with the outline `draw` paints (in colour1, antialiased) on a mask
    // of the window's size. setMask() schedules a repaint, so the mask is rebuilt only when
    // the size changed; otherwise every paint would trigger the next one.
    void updateMask(const std::function<void(QPainter&, const QRect&)>& draw);

    bool inTitleBar(const QPoint& pos) const;
    bool onTitleButton(const QPoint& pos) const;

private:
    QWidget* m_window;
    QWidget* m_titleBar = nullptr;
    Buttons m_buttons;
    bool m_dragFromTitleBarOnly;
    int m_flags = CloseButton | MaxButton | MinButton;
    bool m_dragging = false;
    QPoint m_dragOffset;
    QSize m_maskSize;
};
