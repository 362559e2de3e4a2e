#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>

// Pictures as a web service would serve them, made on the spot.
namespace TestPictures {

// A PNG of one colour.
QByteArray png(const QSize& size, const QColor& colour = Qt::darkCyan);
// A JPEG of one colour.
QByteArray jpeg(const QSize& size, const QColor& colour = Qt::darkCyan);
// A JPEG whose header declares `declared` pixels while the file stays as small as it was:
// a picture bomb.
QByteArray jpegDeclaring(const QSize& declared);
// The first `keep` of the bytes (a fraction): a download cut short.
QByteArray cut(const QByteArray& bytes, double keep = 0.6);

} // namespace TestPictures
