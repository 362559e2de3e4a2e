// Messages of any length in a chat window: shown in part, the rest on request, and every
// part in the order sent; names of any length in the window's head.
#include "chatdocument.h"
#include "chatmanager.h"
#include "chatmessage.h"
#include "chatwidget.h"
#include "displaytext.h"
#include "emoticons.h"
#include "facemanager.h"
#include "isolatedhome.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {
constexpr qint64 kPeer = 4242;
const QChar kPicture = QChar::ObjectReplacementCharacter;

PersonInfo contact(const QString& nick = QStringLiteral("小红"))
{
    PersonInfo p;
    p.setUserId(kPeer);
    p.setNickName(nick);
    p.setOnline(true);
    return p;
}

// The first link under a long message in `document`, or empty text.
QString firstLink(const QTextDocument& document, int* position = nullptr)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor()) {
                if (position)
                    *position = fragment.position();
                return fragment.charFormat().anchorHref();
            }
        }
    }
    return QString();
}

// A message's body as shown from block `from` on: paragraphs joined, the three spaces it
// starts with and a link dropped, each picture as one object character.
QString shownBody(const QTextDocument& document, int from)
{
    QString text;
    for (QTextBlock block = document.findBlockByNumber(from); block.isValid();
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().charFormat().isAnchor())
                text += it.fragment().text();
        }
    }
    text.remove(0, 3);
    if (text.endsWith(QLatin1String("  ")))
        text.chop(2); // before a link
    return text;
}

// The body with its emoticon codes as pictures, as a view shows it.
QString asShown(const QString& body)
{
    QString text;
    for (const QString& piece : Emoticons::split(body))
        text += Emoticons::number(piece) ? QString(kPicture) : piece;
    return text;
}
} // namespace

class TestChatText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void longMessageInParts_data();
    void longMessageInParts();
    void cutPoint_data();
    void cutPoint();
    void markAfterARevealAbove();
    void keptRestIsBounded();
    void hugeMessageIntoAnOpenWindow();
    void longNameInTheHead();

private:
    std::unique_ptr<IsolatedHome> m_home;
};

void TestChatText::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    FaceManager::cleanup();
}

void TestChatText::init()
{
    ChatManager::cleanup();
}

void TestChatText::longMessageInParts_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("clicks"); // to show it all

    const int shown = ChatDocument::kShownChars;
    const int more = ChatDocument::kMoreChars;
    QTest::newRow("short") << QStringLiteral("hi[哈哈]there") << 0;
    QTest::newRow("at the bound") << QString(shown, QLatin1Char('a')) << 0;
    QTest::newRow("one over") << QString(shown + 1, QLatin1Char('a')) << 1;
    QTest::newRow("two clicks") << QString(shown + more + 5, QChar(0x6C49)) << 2;
    QTest::newRow("a code across the cut")
        << QString(shown - 3, QLatin1Char('b')) + QStringLiteral("[哈哈]tail") << 1;
    QTest::newRow("words across the cut")
        << QStringLiteral("word ").repeated(shown / 5 + 3) + QStringLiteral("[泪]") << 1;
    QTest::newRow("a character beyond 16 bits across the cut")
        << QString(shown - 1, QLatin1Char('c')) + QStringLiteral("\U0001F600d") << 1;
}

void TestChatText::longMessageInParts()
{
    QFETCH(QString, body);
    QFETCH(int, clicks);

    QTextDocument document;
    ChatDocument chat(&document);
    chat.append(QStringLiteral("小红  12:00:00"), ChatDocument::kPeerHeaderColor, body);
    // What shows at first is bounded, whatever the length.
    QVERIFY(shownBody(document, 1).size() <= ChatDocument::kShownChars);
    QCOMPARE(chat.heldCount(), clicks > 0 ? 1 : 0);
    QVERIFY(asShown(body).startsWith(shownBody(document, 1)));

    for (int i = 0; i < clicks; ++i) {
        const QString link = firstLink(document);
        QVERIFY2(link.startsWith(ChatDocument::kMoreScheme), qPrintable(link));
        const int before = shownBody(document, 1).size();
        QVERIFY(chat.showMore(link));
        QVERIFY(!chat.showMore(link)); // each link once
        const int after = shownBody(document, 1).size();
        QVERIFY(after > before);
        QVERIFY(after - before <= ChatDocument::kMoreChars);
    }
    // All of it, in order, pictures where the codes are; every paragraph bounded.
    QCOMPARE(firstLink(document), QString());
    QCOMPARE(chat.heldCount(), 0);
    QCOMPARE(shownBody(document, 1), asShown(body));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        QVERIFY(block.length() <= ChatDocument::kShownChars + 8);
    QVERIFY(!chat.showMore(QStringLiteral("more:99")));
    QVERIFY(!chat.showMore(QStringLiteral("http://127.0.0.1/")));
}

void TestChatText::cutPoint_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("cut");

    QTest::newRow("shorter") << QStringLiteral("abc") << 10 << 3;
    QTest::newRow("no space near") << QString(20, QLatin1Char('x')) << 10 << 10;
    QTest::newRow("after a space") << QStringLiteral("aaaa bbbbbbbbb") << 10 << 5;
    QTest::newRow("before a code") << QStringLiteral("xxxxxxx[哈哈]") << 9 << 7;
    QTest::newRow("a closed bracket is no code") << QStringLiteral("xx[a]xxxxxxxx") << 9 << 9;
    QTest::newRow("not in a pair") << QStringLiteral("xxxxxxxxx\U0001F600") << 10 << 9;
}

void TestChatText::cutPoint()
{
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(int, cut);
    QCOMPARE(int(ChatDocument::cutPoint(text, 0, max)), cut);
}

void TestChatText::markAfterARevealAbove()
{
    // A message of ours after a long one: showing the rest above it does not move the mark
    // the server's refusal puts on ours.
    ChatWidget w(contact());
    w.showMessage(chatMessage(kPeer, QString(ChatDocument::kShownChars * 3, QLatin1Char('l'))));
    w.showOwnMessage(QStringLiteral("好的"), 7);
    const QTextDocument* document =
        w.findChild<QTextEdit*>(QStringLiteral("edt_receive"))->document();
    QVERIFY(w.showMore(firstLink(*document)));
    w.markNotSent(7);
    const QTextBlock last = document->lastBlock();
    QCOMPARE(last.text(), QStringLiteral("   好的  ") + ChatDocument::kUnsentMark);
    int marks = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        marks += block.text().count(ChatDocument::kUnsentMark);
    QCOMPARE(marks, 1);
}

void TestChatText::keptRestIsBounded()
{
    // The rests of long messages are kept up to a bound; the oldest then lose their link.
    QTextDocument document;
    ChatDocument chat(&document);
    const QString body(ChatDocument::kMaxKeptChars / 2, QLatin1Char('k'));
    for (int i = 0; i < 3; ++i)
        chat.append(QStringLiteral("h"), Qt::black, body);
    QCOMPARE(chat.heldCount(), 2);
    int links = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        links += block.text().count(QStringLiteral("显示更多"));
    QCOMPARE(links, 2);
    QVERIFY(!chat.showMore(ChatDocument::kMoreScheme + QLatin1Char('1')));
    QVERIFY(chat.showMore(ChatDocument::kMoreScheme + QLatin1Char('3')));
}

void TestChatText::hugeMessageIntoAnOpenWindow()
{
    ChatWidget w(contact());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QSize size = w.size();
    auto* view = w.findChild<QTextEdit*>(QStringLiteral("edt_receive"));

    // 4 MB without a break: the window shows a bounded part and stays as it was.
    const QString body(4 << 20, QLatin1Char('x'));
    w.showMessage(chatMessage(kPeer, body));
    QCoreApplication::processEvents();
    QCOMPARE(w.size(), size);
    QVERIFY(view->document()->characterCount() < ChatDocument::kShownChars + 200);

    // A click on the link shows more, as a link does.
    int position = 0;
    const QString link = firstLink(*view->document(), &position);
    QVERIFY(link.startsWith(ChatDocument::kMoreScheme));
    QTextCursor at(view->document());
    at.setPosition(position + 1);
    view->setTextCursor(at);
    view->ensureCursorVisible();
    const QPoint click = view->cursorRect(at).center();
    QCOMPARE(view->anchorAt(click), link);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, click);
    QTRY_VERIFY(view->document()->characterCount() > ChatDocument::kShownChars + 200);
    QVERIFY(view->document()->characterCount() <
            ChatDocument::kShownChars + ChatDocument::kMoreChars + 400);
    QVERIFY(firstLink(*view->document()).startsWith(ChatDocument::kMoreScheme));
    QCOMPARE(w.size(), size);
}

void TestChatText::longNameInTheHead()
{
    const QString nick = QStringLiteral("\u202E") + QString(1 << 20, QChar(0x540D));
    ChatWidget w(contact(nick));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.size(), QSize(480, 540));
    QVERIFY(w.windowTitle().size() <= DisplayText::kTitleChars);
    QVERIFY(!w.windowTitle().contains(QChar(0x202E)));

    // Each message's header carries the name bounded too.
    w.showMessage(chatMessage(kPeer, QStringLiteral("在")));
    const QTextDocument* document =
        w.findChild<QTextEdit*>(QStringLiteral("edt_receive"))->document();
    const QString header = document->firstBlock().text();
    QVERIFY(header.size() <= DisplayText::kTitleChars + 16);
    QVERIFY(!header.contains(QChar(0x202E)));
    QCOMPARE(w.size(), QSize(480, 540));
}

QTEST_MAIN(TestChatText)
#include "tst_chattext.moc"
