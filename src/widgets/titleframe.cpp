/*
 * Acts as an event filter on one frameless window. It drags the window with the left button,
 * toggles maximize on a title-bar double-click, keeps the title buttons matched to the flags and
 * the maximized state, and rebuilds the window mask from the Shape callback whenever the size
 * changes. It never consumes an event. Until setTitleBar() is called, inTitleBar() is false, so
 * title-bar-only dragging and double-click maximizing do nothing.
 */
#include "titleframe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWidget>

#include <utility>

TitleFrame::TitleFrame(QWidget* window, bool dragFromTitleBarOnly, Shape shape)
    : m_window(window)
    , m_dragFromTitleBarOnly(dragFromTitleBarOnly)
    , m_shape(std::move(shape))
{
    window->installEventFilter(this);
}

bool TitleFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Events for any other object pass through untouched.
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        mousePress(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseMove:
        mouseMove(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonRelease:
    // Close also ends a drag, so a reopened window cannot move before a new press.
    case QEvent::Close:
        m_dragging = false;
        break;
    case QEvent::MouseButtonDblClick:
        mouseDoubleClick(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::Show:
        // Flags changed after construction take effect here, at each show.
        updateButtons();
        updateMask();
        break;
    case QEvent::Resize:
        updateMask();
        break;
    default:
        break;
    }
    // The window's own handlers still run, after the frame's.
    return false;
}

void TitleFrame::setTitleBar(QWidget* titleBar, const Buttons& buttons)
{
    m_titleBar = titleBar;
    m_buttons = buttons;
}

void TitleFrame::useStyleGlyphs(const Buttons& buttons)
{
    // With an application sheet set, the buttons are left exactly as the sheet styles them.
    if (!qApp->styleSheet().isEmpty())
        return;
    const std::pair<QWidget*, QStyle::StandardPixmap> glyphs[] = {
        {buttons.min, QStyle::SP_TitleBarMinButton},
        {buttons.normal, QStyle::SP_TitleBarNormalButton},
        {buttons.max, QStyle::SP_TitleBarMaxButton},
        {buttons.close, QStyle::SP_TitleBarCloseButton}};
    for (const auto& [widget, pixmap] : glyphs) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setIcon(button->style()->standardIcon(pixmap, nullptr, button));
    }
}

void TitleFrame::updateButtons()
{
    // When both the normal and max buttons exist and MaxButton is set, exactly one shows: normal
    // when maximized, max otherwise. Without a normal button, max shows whenever the flag is set.
    const bool maximizable = m_flags & MaxButton;
    const bool maximized = m_window->isMaximized();
    if (m_buttons.close)
        m_buttons.close->setVisible(m_flags & CloseButton);
    if (m_buttons.min)
        m_buttons.min->setVisible(m_flags & MinButton);
    if (m_buttons.normal) {
        m_buttons.normal->setVisible(maximizable && maximized);
        if (m_buttons.max)
            m_buttons.max->setVisible(maximizable && !maximized);
    } else if (m_buttons.max) {
        m_buttons.max->setVisible(maximizable);
    }
}

void TitleFrame::toggleMaximized()
{
    if (m_window->isMaximized()) {
        m_window->showNormal();
        // A restored window whose top edge sits above the screen is moved down to y 0, keeping its
        // title bar within reach.
        if (m_window->y() < 0)
            m_window->move(m_window->x(), 0);
    } else {
        m_window->showMaximized();
    }
    updateButtons();
}

void TitleFrame::mousePress(QMouseEvent* event)
{
    // A maximized window is never dragged.
    if (event->button() != Qt::LeftButton || m_window->isMaximized())
        return;
    // For example, a press at global (500,300) on a window at (400,250) gives an offset of
    // (100,50), and a move to (520,310) then places the window at (420,260).
    m_dragOffset = event->globalPosition().toPoint() - m_window->frameGeometry().topLeft();
    if (!m_dragFromTitleBarOnly || inTitleBar(event->position().toPoint()))
        m_dragging = true;
}

void TitleFrame::mouseMove(QMouseEvent* event)
{
    // Requires the left button still held, since the release that clears m_dragging may land
    // outside the window.
    if ((event->buttons() & Qt::LeftButton) && !m_window->isMaximized() && m_dragging)
        m_window->move(event->globalPosition().toPoint() - m_dragOffset);
}

void TitleFrame::mouseDoubleClick(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // A double-click on a visible title button leaves the window as it is.
    if ((m_flags & MaxButton) && inTitleBar(pos) && !onTitleButton(pos))
        toggleMaximized();
}

void TitleFrame::updateMask()
{
    // No shape means no mask at all, and an unchanged size skips the rebuild.
    if (!m_shape || m_maskSize == m_window->size())
        return;
    m_maskSize = m_window->size();
    QBitmap mask(m_maskSize);
    // color0 leaves everything outside the shape transparent; the color1 brush marks the visible
    // area.
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    m_shape(painter, mask.rect());
    painter.end();
    m_window->setMask(mask);
}

bool TitleFrame::inTitleBar(const QPoint& pos) const
{
    if (!m_titleBar)
        return false;
    // Converts window coordinates to the title bar's own coordinates before testing against its
    // rect.
    const QPoint inBar = m_titleBar->mapFrom(m_window, pos);
    return m_titleBar->rect().contains(inBar);
}

bool TitleFrame::onTitleButton(const QPoint& pos) const
{
    for (const QWidget* button :
         {m_buttons.min, m_buttons.normal, m_buttons.max, m_buttons.close}) {
        if (button && button->isVisible() &&
            button->rect().contains(button->mapFrom(m_window, pos)))
            return true;
    }
    return false;
}
