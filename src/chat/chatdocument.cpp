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
const QString ChatDocument::kUnsentMark = QStringLiteral("未发送");

ChatDocument::ChatDocument(QTextDocument* document)
    : m_document(document)
{
    // A transcript is never undone; an undo history would grow with every message.
    m_document->setUndoRedoEnabled(false);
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

    QTextCharFormat bodyFormat;
    bodyFormat.setForeground(kBodyColor);
    cursor.insertBlock(QTextBlockFormat(), bodyFormat);
    cursor.insertText(QStringLiteral("   "), bodyFormat);
    for (const QString& piece : Emoticons::split(body)) {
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
            cursor.insertText(piece, bodyFormat);
        }
    }
    if (unsent)
        insertMark(cursor);
    const int last = cursor.blockNumber();

    QTextBlockFormat spaced;
    spaced.setBottomMargin(kParagraphMargin);
    for (QTextBlock block = m_document->findBlockByNumber(firstNew); block.isValid();
         block = block.next()) {
        QTextCursor(block).mergeBlockFormat(spaced);
    }
    cursor.endEditBlock();
    return last;
}

void ChatDocument::markUnsent(int blockNumber)
{
    const QTextBlock block = m_document->findBlockByNumber(blockNumber);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock);
    insertMark(cursor);
}

void ChatDocument::insertMark(QTextCursor& cursor)
{
    QTextCharFormat body;
    body.setForeground(kBodyColor);
    QTextCharFormat mark;
    mark.setForeground(kUnsentColor);
    mark.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("  "), body);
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
