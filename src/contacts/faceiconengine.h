#pragma once

#include <QIconEngine>

#include <memory>

class FaceCache;

// The face icon of a contact row: the picture is read from its file when the row is painted
// (or asked for it), through the list's face cache, and not kept by the row itself. A list
// of thousands of contacts then holds the faces of the rows on screen, not one per row.
class FaceIconEngine : public QIconEngine
{
public:
    FaceIconEngine(std::shared_ptr<FaceCache> cache, qint64 userId, int size, bool colour);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    bool isNull() override { return false; }

private:
    std::shared_ptr<FaceCache> m_cache;
    qint64 m_userId;
    int m_size;
    bool m_colour;
};
