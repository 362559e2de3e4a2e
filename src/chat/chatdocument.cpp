#include "chatdocument.h"

#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

const QColor ChatDocument::kOwnHeaderColor = QColor(0xFF, 0x00, 0x58);
const QColor ChatDocument::kPeerHeaderColor = QColor(0, 176, 255);
const QColor ChatDocument::kBodyColor = QColor(54, 46, 43);
const QColor ChatDocument::kUnsentColor = QColor(0xE0, 0x24, 0x5E);
const QColor ChatDocument::kMoreColor = QColor(0, 120, 215);
const QString ChatDocument::kUnsentMark = QStringLiteral("未发送");
const QString ChatDocument::kMoreScheme = QStringLiteral("more:");

namespace {
// The longest emoticon code, brackets included.
constexpr int kLongestCode = 7;
// How far back a cut looks for a space, so that words stay whole.
constexpr int kSpaceLookBack = 200;

QTextCharFormat bodyFormat()
{
    QTextCharFormat format;
    format.setForeground(ChatDocument::kBodyColor);
    return format;
}
} // namespace

ChatDocument::ChatDocument(QTextDocument* document)
    : m_document(document)
{
    // A transcript is never undone; an undo history would grow with every message.
    m_document->setUndoRedoEnabled(false);
}

qsizetype ChatDocument::cutPoint(const QString& text, qsizetype from, qsizetype max)
{
    qsizetype end = from + max;
    if (end >= text.size())
        return text.size();
    if (text.at(end - 1).isHighSurrogate())
        --end;
    // A code cut in two would show as text: the cut goes before its bracket.
    for (qsizetype i = end - 1; i > from && i >= end - kLongestCode; --i) {
        if (text.at(i) == u']')
            break;
        if (text.at(i) == u'[') {
            end = i;
            break;
        }
    }
    for (qsizetype i = end - 1; i > from && i >= end - kSpaceLookBack; --i) {
        if (text.at(i).isSpace())
            return i + 1;
    }
    return end > from ? end : qMin(from + max, text.size());
}

int ChatDocument::append(const QString& header, const QColor& headerColor, const QString& body,
                         bool unsent)
{
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    // The empty document's first paragraph takes the first header.
    const bool empty = m_document->isEmpty();
    if (!empty)
        cursor.insertBlock();
    const int firstNew = cursor.blockNumber();

    QTextCharFormat headerFormat;
    headerFormat.setForeground(headerColor);
    cursor.insertText(header, headerFormat);

    const QTextCharFormat format = bodyFormat();
    cursor.insertBlock(QTextBlockFormat(), format);
    cursor.insertText(QStringLiteral("   "), format);
    const qsizetype shown = cutPoint(body, 0, kShownChars);
    insertPieces(cursor, shown == body.size() ? body : body.left(shown), format);
    if (shown < body.size())
        insertLink(cursor, body, shown);
    if (unsent)
        insertMark(cursor);
    const int message = ++m_messages;
    cursor.block().setUserState(message);
    spaceBlocks(firstNew, cursor.blockNumber());
    cursor.endEditBlock();
    dropOldest();
    return message;
}

void ChatDocument::insertPieces(QTextCursor& cursor, const QString& text,
                                const QTextCharFormat& format)
{
    for (const QString& piece : Emoticons::split(text)) {
        if (const int n = Emoticons::number(piece)) {
            const QSize size = picture(n);
            QTextImageFormat image;
            image.setName(pictureUrl(n).toString());
            image.setWidth(size.width());
            image.setHeight(size.height());
            // Centred on the line rather than standing on its baseline, as the text reads.
            image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            cursor.insertImage(image);
        } else if (!piece.isEmpty()) {
            cursor.insertText(piece, format);
        }
    }
}

void ChatDocument::insertLink(QTextCursor& cursor, const QString& body, qsizetype from)
{
    const int id = ++m_links;
    QTextCharFormat link;
    link.setForeground(kMoreColor);
    link.setFontUnderline(true);
    link.setAnchor(true);
    link.setAnchorHref(kMoreScheme + QString::number(id));
    // Only where the link starts is kept: text added after it (the next message) would
    // widen a selection that ended with it.
    const int start = cursor.position();
    cursor.insertText(QStringLiteral("  "), bodyFormat());
    cursor.insertText(QStringLiteral("显示更多（还有 %1 字）").arg(body.size() - from), link);
    const int length = cursor.position() - start;
    QTextCursor at(m_document);
    at.setPosition(start);
    m_held.insert(id, Held{body, from, at, length});
    m_heldOrder.append(id);
    m_keptChars += body.size();
}

bool ChatDocument::showMore(const QString& href)
{
    if (!href.startsWith(kMoreScheme))
        return false;
    bool number = false;
    const int id = href.mid(kMoreScheme.size()).toInt(&number);
    const auto it = m_held.find(id);
    if (!number || it == m_held.end())
        return false;
    Held held = it.value();
    m_held.erase(it);
    m_heldOrder.removeOne(id);
    m_keptChars -= held.body.size();

    QTextCursor cursor = held.link;
    cursor.beginEditBlock();
    cursor.setPosition(cursor.position() + held.linkLength, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    const int firstNew = cursor.blockNumber();
    const QTextCharFormat format = bodyFormat();
    const qsizetype until = qMin(held.body.size(), held.from + kMoreChars);
    qsizetype from = held.from;
    // A paragraph each, so that each is laid out on its own.
    while (from < until) {
        const qsizetype end = cutPoint(held.body, from, qMin<qsizetype>(kShownChars, until - from));
        cursor.insertBlock(QTextBlockFormat(), format);
        insertPieces(cursor, held.body.mid(from, end - from), format);
        from = end;
    }
    if (from < held.body.size())
        insertLink(cursor, held.body, from);
    spaceBlocks(firstNew, cursor.blockNumber());
    cursor.endEditBlock();
    return true;
}

void ChatDocument::dropOldest()
{
    while (m_keptChars > kMaxKeptChars && !m_heldOrder.isEmpty()) {
        const int id = m_heldOrder.takeFirst();
        Held held = m_held.take(id);
        m_keptChars -= held.body.size();
        held.link.setPosition(held.link.position() + held.linkLength, QTextCursor::KeepAnchor);
        held.link.removeSelectedText();
    }
}

void ChatDocument::spaceBlocks(int from, int to)
{
    QTextBlockFormat spaced;
    spaced.setBottomMargin(kParagraphMargin);
    for (QTextBlock block = m_document->findBlockByNumber(from);
         block.isValid() && block.blockNumber() <= to; block = block.next()) {
        QTextCursor(block).mergeBlockFormat(spaced);
    }
}

void ChatDocument::markUnsent(int message)
{
    // Marks follow soon after the message: look from the end.
    for (QTextBlock block = m_document->lastBlock(); block.isValid(); block = block.previous()) {
        if (block.userState() == message) {
            QTextCursor cursor(block);
            cursor.movePosition(QTextCursor::EndOfBlock);
            insertMark(cursor);
            return;
        }
    }
}

void ChatDocument::insertMark(QTextCursor& cursor)
{
    QTextCharFormat mark;
    mark.setForeground(kUnsentColor);
    mark.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("  "), bodyFormat());
    cursor.insertText(kUnsentMark, mark);
}

QUrl ChatDocument::pictureUrl(int number)
{
    return QUrl(QStringLiteral("qrc") + Emoticons::picturePath(number));
}

QSize ChatDocument::picture(int number)
{
    QSize& size = m_pictureSizes[size_t(number)];
    if (!size.isValid()) {
        // A pixmap, as the view paints it, so that no paint converts it again. A picture that
        // cannot be read stays an empty image of no size.
        const QPixmap pixmap(Emoticons::picturePath(number));
        m_document->addResource(QTextDocument::ImageResource, pictureUrl(number), pixmap);
        size = pixmap.isNull() ? QSize(0, 0) : pixmap.size();
    }
    return size;
}
