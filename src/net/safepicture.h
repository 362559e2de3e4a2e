#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Pictures from the network read with limits: one that declares an absurd size is refused
// from its header, before anything is decoded, and one that does not come whole (a JPEG
// without its end, a PNG without its last chunk, or one the decoder gives up on) is refused
// rather than shown with a grey part.
namespace SafePicture {

struct Limits
{
    int maxSide;
    qint64 maxPixels;
};

// Faces are shown at 98 pixels at most.
constexpr Limits kFace{4096, qint64(4096) * 4096};
// Photos are about 1920 wide; an 8K screen's size is plenty.
constexpr Limits kPhoto{7680, qint64(7680) * 4320};

enum class Verdict {
    Whole,
    NotAPicture, // no known format, no size, or the decoder failed
    TooLarge,    // the declared size is over the limits
    Truncated,   // the file ends before the picture does
};

// The picture in `data`, or a null image with the reason in `verdict`. With `scaledTo`
// valid, the picture is decoded straight at that size (a large JPEG is never whole in
// memory).
QImage fromData(const QByteArray& data, const Limits& limits, Verdict* verdict = nullptr,
                const QSize& scaledTo = QSize());
QImage fromFile(const QString& path, const Limits& limits, Verdict* verdict = nullptr,
                const QSize& scaledTo = QSize());

// True when `data` is a JPEG or PNG whose end is missing. Other formats are left to their
// decoder.
bool isTruncated(const QByteArray& data);

} // namespace SafePicture
