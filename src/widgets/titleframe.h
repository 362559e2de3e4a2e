#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>

#include <functional>

class QMouseEvent;
class QPainter;
class QRect;
class QWidget;

// The title-bar behaviour that every own-drawn frame of the program shares: which title
// buttons show (at every show and maximize toggle), dragging the window with the mouse,
// double-click maximizing and the shaped window mask. It watches the window's own events,
// so the window's mouse handlers stay free for a subclass.
class TitleFrame : public QObject
{
    Q_OBJECT

public:
    enum TitleButton { CloseButton = 1, MaxButton = 2, MinButton = 4 };

    struct Buttons
    {
        QWidget* min = nullptr;
        QWidget* normal = nullptr; // null when the frame has no separate restore button
        QWidget* max = nullptr;
        QWidget* close = nullptr;
    };

    // Paints the window's outline (in colour1, antialiased) on a mask of the window's size.
    using Shape = std::function<void(QPainter&, const QRect&)>;

    // With `dragFromTitleBarOnly` a press arms dragging only inside the title bar;
    // otherwise anywhere in the window.
    TitleFrame(QWidget* window, bool dragFromTitleBarOnly, Shape shape);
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mousePress(QMouseEvent* event);
    void mouseMove(QMouseEvent* event);
    void mouseDoubleClick(QMouseEvent* event);
    // setMask() schedules a repaint, so the mask follows the size, not every paint.
    void updateMask();
    bool inTitleBar(const QPoint& pos) const;
    bool onTitleButton(const QPoint& pos) const;

    QWidget* m_window;
    QWidget* m_titleBar = nullptr;
    Buttons m_buttons;
    bool m_dragFromTitleBarOnly;
    Shape m_shape;
    int m_flags = CloseButton | MaxButton | MinButton;
    bool m_dragging = false;
    QPoint m_dragOffset;
    QSize m_maskSize;
};
