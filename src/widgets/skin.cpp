/*
 * Supplies the skin's style sheets from resources. Each window sheet is composed on first use, the
 * main and chat sheets with the frame's rules prepended, and kept for the rest of the session.
 * setLook() restyles a single widget after a property change. picture() and preparePicture() pass
 * decoded images from any thread to the GUI thread through one mutex-guarded table.
 */
#include "skin.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include <array>
#include <mutex>

namespace Skin {

namespace {

// Counts the enum values on the basis that Notices is the last; a sheet added after it must update
// this.
constexpr int kSheets = static_cast<int>(Sheet::Notices) + 1;

// Pictures decoded ahead (preparePicture) and the paths picture() has been asked for since;
// the one place in the skin that another thread reaches.
struct PreparedPictures
{
    std::mutex mutex;
    QHash<QString, QImage> ready;
    // Paths already requested, so that a preparePicture() finishing late stores nothing that would
    // never be taken.
    QSet<QString> asked;
};

PreparedPictures& prepared()
{
    // A function-local static, so it is constructed once on first call, and C++ makes that
    // construction thread-safe.
    static PreparedPictures pictures;
    return pictures;
}

QString readSheet(const char* file)
{
    QFile in(QStringLiteral(":/images/") + QLatin1String(file));
    // A missing or unreadable file gives an empty sheet rather than an error.
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
}

QString compose(Sheet which)
{
    switch (which) {
    case Sheet::Base:
        return readSheet("skin.css");
    case Sheet::Dialog:
        return readSheet("skin-dialogs.css");
    case Sheet::Frame:
        return readSheet("skin-frame.css");
    // The frame's rules come first, as the window's own rules may build on them.
    case Sheet::Main:
        // Goes through text(), so skin-frame.css is read once even though both Main and Chat
        // include it.
        return text(Sheet::Frame) + readSheet("skin-main.css");
    case Sheet::Chat:
        return text(Sheet::Frame) + readSheet("skin-chat.css");
    case Sheet::BigClock:
        return readSheet("skin-bigclock.css");
    case Sheet::UserCard:
        return readSheet("skin-usercard.css");
    case Sheet::Notices:
        return readSheet("skin-notices.css");
    }
    // Reached only for a value outside the enum.
    return QString();
}

} // namespace

QString text(Sheet which)
{
    // Widgets live on the GUI thread only, and so does this cache.
    static std::array<QString, kSheets> texts;
    // Separate flags are kept because an empty cached text, from a missing file, cannot be told
    // apart from one not yet read.
    static std::array<bool, kSheets> read{};
    const int index = static_cast<int>(which);
    if (!read[index]) {
        texts[index] = compose(which);
        read[index] = true;
    }
    return texts[index];
}

void apply(QWidget* window, Sheet which)
{
    window->setStyleSheet(text(which));
}

QStringList fontFamilies()
{
    return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"),
            QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")};
}

void setLook(QWidget* widget, const char* property, const QString& value)
{
    // An unchanged value returns early and skips the unpolish/polish round.
    if (widget->property(property).toString() == value)
        return;
    widget->setProperty(property, value);
    QStyle* style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    widget->update();
}

QPixmap picture(const QString& path)
{
    QImage image;
    {
        PreparedPictures& pictures = prepared();
        const std::lock_guard<std::mutex> lock(pictures.mutex);
        // take() removes the entry, so each prepared image is handed out at most once and later
        // calls decode again.
        image = pictures.ready.take(path);
        // Recorded even when an image was found, so a later preparePicture() for this path is
        // dropped.
        pictures.asked.insert(path);
    }
    // Null when nothing was prepared or the prepared load failed; the image is then decoded on
    // this thread, and an unloadable path yields a null pixmap.
    if (image.isNull())
        image.load(path);
    return QPixmap::fromImage(std::move(image));
}

void preparePicture(const QString& path)
{
    // Decodes before taking the lock, so picture() on the GUI thread never waits on file reading.
    QImage image(path);
    PreparedPictures& pictures = prepared();
    const std::lock_guard<std::mutex> lock(pictures.mutex);
    if (!pictures.asked.contains(path))
        pictures.ready.insert(path, std::move(image));
}

} // namespace Skin
