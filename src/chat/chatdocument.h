#pragma once

#include "emoticons.h"
#include "talklimits.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>
#include <QTextCursor>
#include <QUrl>

#include <array>

class QTextCursor;
class QTextDocument;

// Writes the messages of a conversation into the document of the chat window's view: a
// coloured header paragraph, then the body with its emoticon codes drawn as pictures. Every
// text is inserted as text, never parsed as markup. Appending costs the same however long the
// conversation already is: only the paragraphs just added are touched, and each emoticon
// picture is handed to the document once.
//
// A message costs bounded time however long it is: a view lays out a paragraph without a
// break in time that grows with the square of its length (minutes for a few megabytes). So
// the first kShownChars characters are shown, with a link under which the rest comes on
// request, kMoreChars at a time, in paragraphs of at most kShownChars.
class ChatDocument
{
public:
    static constexpr int kParagraphMargin = 7;
    // All that the input box lets through (a character is at least a byte).
    static constexpr int kShownChars = TalkLimits::kMaxTalkBodyBytes;
    static constexpr int kMoreChars = 64 * 1024;
    // What is kept of messages not yet shown in full; past it the oldest lose their link.
    static constexpr qsizetype kMaxKeptChars = 32 * 1024 * 1024;
    static const QColor kMoreColor;
    // The link's address: this scheme followed by the number showMore() takes.
    static const QString kMoreScheme;
    static const QColor kOwnHeaderColor;  // "我  hh:mm:ss"
    static const QColor kPeerHeaderColor; // the contact's nick name and send time
    static const QColor kBodyColor;
    static const QColor kUnsentColor;
    static const QString kUnsentMark;

    explicit ChatDocument(QTextDocument* document);

    // One message: the header paragraph, then the body paragraph starting with three spaces.
    // A message that did not go out ends with the unsent mark. Returns the message's number,
    // for markUnsent().
    int append(const QString& header, const QColor& headerColor, const QString& body,
               bool unsent = false);
    // Puts the unsent mark at the end of message `message` (one the server refused after it
    // was shown).
    void markUnsent(int message);

    // Shows the next part of a long message whose link has the address `href`. False for
    // any other address or a message no longer kept.
    bool showMore(const QString& href);
    // Messages with a part not shown yet.
    int heldCount() const { return int(m_held.size()); }
    // Where a body of `text` is cut after at most `max` characters from `from`: not in the
    // middle of a character or of an emoticon code, and after a space when one is near.
    static qsizetype cutPoint(const QString& text, qsizetype from, qsizetype max);

    QTextDocument* document() const { return m_document; }

    // Where the document keeps emoticon n: the name of its image in the text.
    static QUrl pictureUrl(int number);

private:
    struct Held
    {
        QString body;
        qsizetype from = 0; // shown up to here
        QTextCursor link;   // where the link starts
        int linkLength = 0;
    };

    void insertPieces(QTextCursor& cursor, const QString& text, const QTextCharFormat& format);
    void insertLink(QTextCursor& cursor, const QString& body, qsizetype from);
    void spaceBlocks(int from, int to);
    void dropOldest();
    void insertMark(QTextCursor& cursor);
    // Registers the picture with the document on its first use; its size for every use.
    QSize picture(int number);

    QTextDocument* m_document;
    std::array<QSize, Emoticons::kCount + 1> m_pictureSizes{};
    int m_messages = 0;
    int m_links = 0;
    QHash<int, Held> m_held;
    QList<int> m_heldOrder; // oldest first
    qsizetype m_keptChars = 0;
};
