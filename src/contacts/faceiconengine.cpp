/*
 * Draws a contact's face as an icon without keeping the picture. Every pixmap request asks the
 * shared face cache for the face at the engine's one size and look, then shrinks it to the size
 * asked for. For any mode but normal, the style then tints it. paint turns the target rectangle
 * into device pixels before asking, and clone copies the four values, so the copy shares the same
 * cache.
 */
#include "faceiconengine.h"

#include "facecache.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

FaceIconEngine::FaceIconEngine(std::shared_ptr<FaceCache> cache, qint64 userId, int size,
                               bool colour)
    : m_cache(std::move(cache))
    , m_userId(userId)
    , m_size(size)
    , m_colour(colour)
{
}

QSize FaceIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    Q_UNUSED(mode)
    Q_UNUSED(state)
    // Like an icon made from one picture: smaller when asked for less, never larger.
    QSize actual(m_size, m_size);
    // Example: a 40-pixel face asked for at 32×32 becomes 32×32, but asked for at 64×64 it stays
    // 40×40.
    if (actual.width() > size.width() || actual.height() > size.height())
        actual.scale(size, Qt::KeepAspectRatio);
    return actual;
}

QPixmap FaceIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    QPixmap face = m_cache->face(m_userId, m_size, m_colour);
    const QSize actual = actualSize(size, mode, state);
    // A zero-sized request gets an empty pixmap, not a scaled one.
    if (actual.isEmpty())
        return QPixmap();
    if (face.size() != actual)
        face = face.scaled(actual, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (mode == QIcon::Normal)
        return face;
    // The style's look for a selected or disabled icon, as for any other icon.
    QStyleOption option;
    option.palette = QGuiApplication::palette();
    const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, face, &option);
    // A style that makes nothing leaves the plain face.
    return generated.isNull() ? face : generated;
}

void FaceIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                           QIcon::State state)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
}

QIconEngine* FaceIconEngine::clone() const
{
    return new FaceIconEngine(m_cache, m_userId, m_size, m_colour);
}

QString FaceIconEngine::key() const
{
    return QStringLiteral("FaceIconEngine");
}

QList<QSize> FaceIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    Q_UNUSED(mode)
    Q_UNUSED(state)
    return {QSize(m_size, m_size)};
}
