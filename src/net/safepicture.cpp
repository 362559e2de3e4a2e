#include "safepicture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace {
const QByteArray kJpegStart("\xFF\xD8", 2);
const QByteArray kJpegEnd("\xFF\xD9", 2);
const QByteArray kJpegScan("\xFF\xDA", 2);
const QByteArray kPngSignature("\x89PNG\r\n\x1A\n", 8);

void say(SafePicture::Verdict* verdict, SafePicture::Verdict value)
{
    if (verdict)
        *verdict = value;
}
} // namespace

namespace SafePicture {

bool isTruncated(const QByteArray& data)
{
    if (data.startsWith(kJpegStart)) {
        // Inside the coded data a 0xFF byte is always followed by 0x00 or a restart marker,
        // so the end marker after the last scan's start is the picture's own end (one
        // before it may belong to an embedded thumbnail).
        const qsizetype scan = data.lastIndexOf(kJpegScan);
        return scan < 0 || data.indexOf(kJpegEnd, scan) < 0;
    }
    if (data.startsWith(kPngSignature)) {
        // The last chunk: length 0, "IEND", its checksum.
        const qsizetype end = data.lastIndexOf("IEND");
        return end < 0 || data.size() < end + 8;
    }
    return false;
}

QImage fromData(const QByteArray& data, const Limits& limits, Verdict* verdict,
                const QSize& scaledTo)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid()) {
        say(verdict, Verdict::NotAPicture);
        return QImage();
    }
    if (size.width() > limits.maxSide || size.height() > limits.maxSide ||
        qint64(size.width()) * size.height() > limits.maxPixels) {
        say(verdict, Verdict::TooLarge);
        return QImage();
    }
    if (isTruncated(data)) {
        say(verdict, Verdict::Truncated);
        return QImage();
    }
    // Four bytes a pixel at the limit, in megabytes, rounded up: a decoder that allocates
    // more than the header said is stopped too.
    reader.setAllocationLimit(int((limits.maxPixels * 4 + (1 << 20) - 1) >> 20));
    if (scaledTo.isValid())
        reader.setScaledSize(scaledTo);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        say(verdict, Verdict::NotAPicture);
        return QImage();
    }
    say(verdict, Verdict::Whole);
    return image;
}

QImage fromFile(const QString& path, const Limits& limits, Verdict* verdict, const QSize& scaledTo)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        say(verdict, Verdict::NotAPicture);
        return QImage();
    }
    return fromData(file.readAll(), limits, verdict, scaledTo);
}

} // namespace SafePicture
