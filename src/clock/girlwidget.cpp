/*
 * Paints a picture through the palette's window brush. apply scales it once to the current size,
 * ignoring the aspect ratio, and turns background filling on; the two setters record the mode
 * first, and clear empties the brush.
 */
#include "girlwidget.h"

#include <QIcon>
#include <QPalette>
#include <QPixmap>

GirlWidget::GirlWidget(QWidget* parent)
    : QWidget(parent)
{
}

void GirlWidget::setPixmap(QPixmap* pixmap)
{
    m_iconMode = false;
    // A null picture still switches to plain mode but leaves the last painted picture in place.
    if (pixmap)
        apply(*pixmap);
}

void GirlWidget::setIconPixmap(QPixmap* pixmap, bool enabled)
{
    m_iconMode = true;
    m_iconEnabled = enabled;
    if (!pixmap)
        return;
    QIcon icon;
    icon.addPixmap(*pixmap, QIcon::Normal, QIcon::On);
    // The greyed look of a disabled icon comes from QIcon's Disabled rendering at the widget's
    // size.
    apply(icon.pixmap(size(), enabled ? QIcon::Normal : QIcon::Disabled, QIcon::On));
}

void GirlWidget::clear()
{
    setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush());
    setPalette(pal);
}

void GirlWidget::apply(const QPixmap& pixmap)
{
    setAutoFillBackground(true);
    const QPixmap scaled =
        pixmap.scaled(width(), height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(scaled));
    setPalette(pal);
}
