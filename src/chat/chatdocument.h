#pragma once

#include "emoticons.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <QUrl>

#include <array>

class QTextCursor;
class QTextDocument;

// Writes the messages of a conversation into the document of the chat window's view: a
// coloured header paragraph, then the body with its emoticon codes drawn as pictures. Every
// text is inserted as text, never parsed as markup. Appending costs the same however long the
// conversation already is: only the paragraphs just added are touched, and each emoticon
// picture is handed to the document once.
class ChatDocument
{
public:
    static constexpr int kParagraphMargin = 7;
    static const QColor kOwnHeaderColor;  // "我  hh:mm:ss"
    static const QColor kPeerHeaderColor; // the contact's nick name and send time
    static const QColor kBodyColor;
    static const QColor kUnsentColor;
    static const QString kUnsentMark;

    explicit ChatDocument(QTextDocument* document);

    // One message: the header paragraph, then the body paragraph starting with three spaces.
    // A message that did not go out ends with the unsent mark. Returns the number of the
    // message's last block, for markUnsent().
    int append(const QString& header, const QColor& headerColor, const QString& body,
               bool unsent = false);
    // Puts the unsent mark at the end of block `blockNumber` (a message the server refused
    // after it was shown).
    void markUnsent(int blockNumber);

    QTextDocument* document() const { return m_document; }

    // Where the document keeps emoticon n: the name of its image in the text.
    static QUrl pictureUrl(int number);

private:
    void insertMark(QTextCursor& cursor);
    // Registers the picture with the document on its first use; its size for every use.
    QSize picture(int number);

    QTextDocument* m_document;
    std::array<QSize, Emoticons::kCount + 1> m_pictureSizes{};
};
