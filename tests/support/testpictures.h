#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>

// Pictures as a web service would serve them, made on the spot.
namespace TestPictures {

// A PNG of one colour.
QByteArray png(const QSize& size, const QColor& colour = Qt::darkCyan);

} // namespace TestPictures
