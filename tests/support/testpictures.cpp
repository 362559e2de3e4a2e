/*
 * Makes small PNG and JPEG files in memory with QImage, and from them damaged files: a JPEG whose
 * header lies about its size, and a download cut short.
 */
#include "testpictures.h"

#include <QBuffer>
#include <QImage>

QByteArray TestPictures::png(const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray TestPictures::jpeg(const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    // Some detail, so that the coded data is not all alike.
    for (int y = 0; y < size.height(); y += 4)
        for (int x = 0; x < size.width(); x += 3)
            image.setPixelColor(x, y, QColor::fromHsv((x + y) % 360, 200, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

QByteArray TestPictures::jpegDeclaring(const QSize& declared)
{
    QByteArray bytes = jpeg(QSize(16, 16));
    // The frame header: FF C0, length, precision, then height and width, big-endian.
    const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    if (frame < 0)
        return QByteArray();
    // Height then width, two bytes each, high byte first: a height of 20000 (0x4E20) gives 0x4E
    // and 0x20.
    bytes[frame + 5] = char(declared.height() >> 8);
    bytes[frame + 6] = char(declared.height() & 0xFF);
    bytes[frame + 7] = char(declared.width() >> 8);
    bytes[frame + 8] = char(declared.width() & 0xFF);
    return bytes;
}

QByteArray TestPictures::cut(const QByteArray& bytes, double keep)
{
    // Rounds down: 1000 bytes with keep 0.6 give 600.
    return bytes.left(qsizetype(bytes.size() * keep));
}
