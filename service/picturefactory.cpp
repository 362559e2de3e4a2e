/*
 * Draws account faces and per-minute series photos with QPainter, encodes them as PNG or JPEG and
 * keeps the bytes in a QCache keyed by text. face and photo each build a key and a drawing lambda
 * and hand both to cached. cached returns a stored entry, or draws, stores and returns new bytes.
 * The mutex guards only the cache itself, so drawing runs unlocked. Drawing depends only on the
 * records, the minute and fixed seeds, so the same inputs give the same drawing.
 */
#include "picturefactory.h"

#include "photoschedule.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

namespace {

QFont uiFont(int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK"),
                      QStringLiteral("sans-serif")});
    // Pixel sizes below 6 are raised to 6. The small photo is 100 pixels high, so its spot line
    // asks for exactly 6.
    font.setPixelSize(qMax(6, pixelSize));
    font.setBold(bold);
    return font;
}

QByteArray encode(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A quality of -1 leaves the format's default.
    image.save(&buffer, format, quality);
    return bytes;
}

// Text with a soft shadow so that it reads on any background.
void drawShadowText(QPainter& p, const QRectF& rect, int flags, const QString& text)
{
    p.setPen(QColor(0, 0, 0, 140));
    // The shadow offset grows with the font size. The time on the 800-pixel photo uses 240-pixel
    // text, so d is 10; small fonts keep the 1-pixel minimum.
    const qreal d = qMax<qreal>(1.0, p.font().pixelSize() / 24.0);
    p.drawText(rect.translated(d, d), flags, text);
    p.setPen(Qt::white);
    p.drawText(rect, flags, text);
}

QImage drawPhoto(const SeriesRecord& series, const ModelRecord& model, int minute, QSize size)
{
    const int w = size.width();
    const int h = size.height();
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Hue walks with the minute, so neighbouring minutes differ at a glance.
    const int hue = (series.id * 53 + minute * 7) % 360;
    // Series 1 at minute 0 has hue 53 and at minute 1 hue 60. The gradient runs from that hue to
    // one 50 degrees further on, darker.
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0.0, QColor::fromHsv(hue, 150, 230));
    sky.setColorAt(1.0, QColor::fromHsv((hue + 50) % 360, 200, 90));
    p.fillRect(image.rect(), sky);

    // Seeding with series and minute makes the fourteen translucent circles the same on every
    // redraw of that picture, and different from the next minute's.
    QRandomGenerator rng(quint32(series.id * 10000 + minute));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 14; ++i) {
        const qreal r = (0.03 + rng.generateDouble() * 0.12) * h;
        p.setBrush(QColor::fromHsv((hue + rng.bounded(120)) % 360, 90, 255, 60));
        p.drawEllipse(QPointF(rng.generateDouble() * w, rng.generateDouble() * h), r, r);
    }

    // A simple figure on the right: long hair, head and shoulders.
    const QColor dress = QColor::fromHsv(int((model.user.id * 37) % 360), 170, 200);
    const QColor hair(40, 30, 30);
    const QPointF head(w * 0.76, h * 0.40);
    const qreal headR = h * 0.11;
    p.setBrush(hair);
    p.drawRoundedRect(
        QRectF(head.x() - headR * 1.25, head.y() - headR * 1.2, headR * 2.5, headR * 2.9), headR,
        headR);
    QPainterPath body;
    body.moveTo(w * 0.58, h);
    body.cubicTo(w * 0.60, h * 0.45, w * 0.92, h * 0.45, w * 0.94, h);
    body.closeSubpath();
    p.setBrush(dress);
    p.drawPath(body);
    p.setBrush(QColor(250, 224, 205));
    p.drawEllipse(head, headR * 0.9, headR);
    p.setBrush(hair);
    // Angles are in sixteenths of a degree, so 0 to 180 * 16 is the top half of the rectangle,
    // drawn over the face as a fringe.
    p.drawChord(QRectF(head.x() - headR * 1.0, head.y() - headR * 1.1, headR * 2.0, headR * 1.3), 0,
                180 * 16);

    // The spot rotates by minute with the same pick that the picture routes use to choose the
    // model.
    const QString spot =
        series.spots.isEmpty()
            ? QString()
            : series.spots.at(PhotoSchedule::pick(minute, int(series.spots.size())));
    p.setFont(uiFont(int(h * 0.13), true));
    drawShadowText(p, QRectF(w * 0.05, h * 0.04, w * 0.9, h * 0.17),
                   Qt::AlignLeft | Qt::AlignVCenter, series.city);
    p.setFont(uiFont(int(h * 0.06), false));
    drawShadowText(p, QRectF(w * 0.05, h * 0.20, w * 0.9, h * 0.08),
                   Qt::AlignLeft | Qt::AlignVCenter, spot);
    p.setFont(uiFont(int(h * 0.30), true));
    drawShadowText(p, QRectF(0, h * 0.34, w * 0.66, h * 0.36), Qt::AlignCenter,
                   PhotoSchedule::formatMinute(minute));
    p.setFont(uiFont(int(h * 0.07), false));
    drawShadowText(p, QRectF(w * 0.05, h * 0.84, w * 0.55, h * 0.1),
                   Qt::AlignLeft | Qt::AlignVCenter, model.user.nick);
    p.end();
    return image;
}

QImage drawFace(const UserRecord& user)
{
    const QSize size = PictureFactory::kFaceSize;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::number(user.id), QCryptographicHash::Md5);
    // The first two MD5 bytes of the decimal id, read big-endian and reduced modulo 360, give a
    // hue that stays fixed for that id.
    const int hue = (quint8(digest[0]) * 256 + quint8(digest[1])) % 360;
    image.fill(QColor::fromHsv(hue, 60, 245));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Gender 2 and gender 1 get their own ring colours; any other value gets grey.
    const QColor ring = user.gender == 2   ? QColor(255, 0, 88)
                        : user.gender == 1 ? QColor(30, 120, 230)
                                           : QColor(120, 120, 120);
    p.setPen(QPen(ring, 4));
    p.setBrush(QColor::fromHsv(hue, 170, 200));
    p.drawEllipse(QRectF(6, 6, size.width() - 12, size.height() - 12));
    // When the nick is empty, the initial falls back to the upper-cased first letter of the login
    // name.
    const QString initial = user.nick.isEmpty() ? user.name.left(1).toUpper() : user.nick.left(1);
    p.setFont(uiFont(int(size.height() * 0.45), true));
    p.setPen(Qt::white);
    p.drawText(image.rect(), Qt::AlignCenter, initial);
    p.end();
    return image;
}

} // namespace

QSize PictureFactory::sizeOf(Kind kind)
{
    // Big, and any value outside the three cases, reaches the 1200 by 800 return below.
    switch (kind) {
    case Kind::Small:
        return {150, 100};
    case Kind::Middle:
        return {276, 184};
    case Kind::Big:
        break;
    }
    // 3:2 like the others: the client stretches the large one to that ratio anyway.
    return {1200, 800};
}

QByteArray PictureFactory::cached(const QString& key, const std::function<QByteArray()>& render)
{
    {
        QMutexLocker lock(&m_mutex);
        // The lock covers only the lookup, because render below may take long.
        if (const QByteArray* hit = m_cache.object(key))
            return *hit;
    }
    // Drawn outside the lock; two threads may draw the same picture once each, which is harmless.
    const QByteArray bytes = render();
    QMutexLocker lock(&m_mutex);
    // The cost is the encoded size, at least 1, so even an empty result counts against the 64 MiB
    // limit.
    m_cache.insert(key, new QByteArray(bytes), qMax<qsizetype>(1, bytes.size()));
    return bytes;
}

QByteArray PictureFactory::face(const UserRecord& user)
{
    // The nick is part of the key, so a renamed account gets a newly drawn face instead of the old
    // initial.
    return cached(QStringLiteral("face/%1/%2").arg(user.id).arg(user.nick),
                  [&user] { return encode(drawFace(user), "PNG", -1); });
}

QByteArray PictureFactory::photo(const SeriesRecord& series, const ModelRecord& model, int minute,
                                 Kind kind)
{
    const QSize size = sizeOf(kind);
    // The key holds the series, the minute and the width. The three sizes differ in width, so they
    // never share an entry.
    return cached(QStringLiteral("photo/%1/%2/%3").arg(series.id).arg(minute).arg(size.width()),
                  [&] { return encode(drawPhoto(series, model, minute, size), "JPEG", 85); });
}
