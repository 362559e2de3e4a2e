// The chat window, its transcript and emoticons, and the chat manager, offscreen.

#include "chatdocument.h"
#include "chatmanager.h"
#include "chatwidget.h"
#include "clientsession.h"
#include "desktop.h"
#include "emoticons.h"
#include "facechoise.h"
#include "facemanager.h"
#include "isolatedhome.h"
#include "servicesettings.h"
#include "talklimits.h"
#include "transcript.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QClipboard>
#include <QGridLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextFragment>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

constexpr qint64 kPeerId = 4242;
const QString kPeerNick = QStringLiteral("小红");

// Builds the contact a window is opened for; with no arguments it gives the peer that most tests
// talk to, online.
PersonInfo contact(qint64 id = kPeerId, const QString& nick = kPeerNick, bool online = true)
{
    PersonInfo p;
    p.setUserId(id);
    p.setNickName(nick);
    p.setOnline(online);
    return p;
}

// sendTime is in milliseconds: render passes 3723000, which is 3723 s or 1 h 2 min 3 s, and the
// header shows 01:02:03 under UTC. Tests that pass no time get 5000, and they do not check the
// header's time.
stChatMsgInfo message(qint64 sender, const QString& body, qint64 sendTime = 5000)
{
    stChatMsgInfo msg;
    msg.senderId = sender;
    msg.sendTime = sendTime;
    msg.body = body;
    return msg;
}

QTextEdit* view(const ChatWidget& w)
{
    // Both text edits are found by object name, so a renamed widget in the window makes these
    // return null and every test that uses the result fails.
    return w.findChild<QTextEdit*>(QStringLiteral("edt_receive"));
}

QTextEdit* input(const ChatWidget& w)
{
    return w.findChild<QTextEdit*>(QStringLiteral("edt_send"));
}

QString describe(const QTextBlock& block)
{
    // A block's text with each picture written as {n}, its emoticon number, so a body can be
    // compared as a plain string.
    return Transcript::describe(block);
}

QStringList transcript(const ChatWidget& w)
{
    // One entry per message shown. The entry puts the body after a '|'; sendKeys matches the end
    // of an entry and waiting cuts at the first bar.
    return Transcript::of(w);
}

// Returns the foreground of the first fragment whose text contains text. When none does, an
// invalid QColor comes back, and it never equals the colours the tests expect, so a missing
// fragment fails the comparison.
QColor colorOf(const QTextBlock& block, const QString& text)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().text().contains(text))
            return it.fragment().charFormat().foreground().color();
    }
    return QColor();
}

// A document that counts the resources it has to fetch by itself, because nobody gave them.
class CountingDocument : public QTextDocument
{
public:
    // Counts only the calls that reach loadResource; the document's own lookups among added
    // resources do not raise it.
    int loads = 0;

protected:
    // QTextDocument calls this only for a name that is not already among its resources, so each
    // count is a picture the document had not been given beforehand.
    QVariant loadResource(int type, const QUrl& name) override
    {
        ++loads;
        return QTextDocument::loadResource(type, name);
    }
};

} // namespace

// QtTest runs the private slots in declaration order, with init and cleanup around each one. The
// ChatManager singleton, the UTC zone and the recording URL opener are shared by every test.
class TestChat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Emoticons and the transcript.
    void split_data();
    void split();
    void render_data();
    void render();
    void allCodes();
    void picturesGivenOnce();
    void marginOnlyOnNewParagraphs();
    void hostileNickName_data();
    void hostileNickName();

    // The window.
    void faceButtons();
    void sendKeys_data();
    void sendKeys();
    void emptyInputSendsNothing();
    void unsentMark_data();
    void unsentMark();
    void inputHoldsWhatTheServerTakes_data();
    void inputHoldsWhatTheServerTakes();
    void offlineWarning_data();
    void offlineWarning();
    void chooser();
    void history();

    // The manager.
    void registration();
    void closeAllEndsEveryWindow();
    void signedOutSessionSendsNothing();
    void waiting_data();
    void waiting();
    void signalsWithoutEntries();
    void changeStatus();
    void changeStatusesTakesTheLast_data();
    void changeStatusesTakesTheLast();

private:
    // Made in initTestCase and released last in cleanupTestCase; history writes its service.ini
    // under this home's dataRoot.
    std::unique_ptr<IsolatedHome> m_home;
    // URLs passed to the opener installed in initTestCase, in the order they came; init empties it
    // before each test.
    QStringList m_opened;
};

void TestChat::initTestCase()
{
    // Send times are shown in local time; this run's local time is UTC.
    qputenv("TZ", "UTC");
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    FaceManager::cleanup();
    // The opener records each URL and reports success by returning true, so history can compare
    // exactly what the window asked to open.
    Desktop::setUrlOpener([this](const QUrl& url) {
        m_opened.append(url.toString());
        return true;
    });
}

void TestChat::init()
{
    // ChatManager is one instance shared by all tests, so windows and entries left by one test are
    // cleared before the next starts and again after it ends.
    ChatManager::cleanup();
    m_opened.clear();
}

void TestChat::cleanup()
{
    ChatManager::cleanup();
}

void TestChat::cleanupTestCase()
{
    // Undoes what initTestCase and history changed. The home is released last, after the settings
    // that may point into it.
    Desktop::setUrlOpener({});
    ServiceSettings::setCurrent(ServiceSettings::defaults());
    FaceManager::cleanup();
    m_home.reset();
}

void TestChat::split_data()
{
    // Pieces alternate text, code, text: codes sit at the odd indexes, and an empty string marks
    // empty text before, between or after codes. So two codes in a row give five pieces.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("text, code, text")
        << QStringLiteral("hi[哈哈]there")
        << QStringList{QStringLiteral("hi"), QStringLiteral("[哈哈]"), QStringLiteral("there")};
    QTest::newRow("no code") << QStringLiteral("hello") << QStringList{QStringLiteral("hello")};
    QTest::newRow("starts with a code")
        << QStringLiteral("[泪]x")
        << QStringList{QString(), QStringLiteral("[泪]"), QStringLiteral("x")};
    QTest::newRow("two codes in a row") << QStringLiteral("[色][色]")
                                        << QStringList{QString(), QStringLiteral("[色]"), QString(),
                                                       QStringLiteral("[色]"), QString()};
    // Any bracketed run without a space is split out, even one with no picture. The render row for
    // [abc] shows that such a piece is still drawn as text.
    QTest::newRow("any bracketed word")
        << QStringLiteral("[abc]") << QStringList{QString(), QStringLiteral("[abc]"), QString()};
    QTest::newRow("empty brackets")
        << QStringLiteral("a[]b")
        << QStringList{QStringLiteral("a"), QStringLiteral("[]"), QStringLiteral("b")};
    QTest::newRow("a space is no word")
        << QStringLiteral("[哈 哈]") << QStringList{QStringLiteral("[哈 哈]")};
    // Only the innermost pair is taken as a code; the outer brackets stay as text around it.
    QTest::newRow("nested brackets")
        << QStringLiteral("[[哈哈]]")
        << QStringList{QStringLiteral("["), QStringLiteral("[哈哈]"), QStringLiteral("]")};
}

void TestChat::split()
{
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    QCOMPARE(Emoticons::split(text), pieces);
}

void TestChat::render_data()
{
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("body"); // the body paragraph, pictures as {n}

    // Each row runs once for a message sent from the input and once for one received, because both
    // paths must draw the body the same way.
    for (const bool sent : {true, false}) {
        const char* way = sent ? "sent" : "received";
        // Every body paragraph opens with three spaces, and each picture is written as {n}, its
        // emoticon number.
        QTest::addRow("%s: text, picture, text", way)
            << sent << QStringLiteral("hi[哈哈]there") << QStringLiteral("   hi{1}there");
        QTest::addRow("%s: not a code", way)
            << sent << QStringLiteral("[abc]") << QStringLiteral("   [abc]");
        QTest::addRow("%s: starts with a code", way)
            << sent << QStringLiteral("[撇嘴]好") << QStringLiteral("   {2}好");
        QTest::addRow("%s: two codes in a row", way)
            << sent << QStringLiteral("[欢呼][欢呼][色]") << QStringLiteral("   {45}{45}{3}");
        // Tags and entities are kept as literal characters in the body; nothing is read as HTML.
        QTest::addRow("%s: markup is text", way)
            << sent << QStringLiteral("<b>x</b>&amp;") << QStringLiteral("   <b>x</b>&amp;");
    }
}

void TestChat::render()
{
    QFETCH(bool, sent);
    QFETCH(QString, text);
    QFETCH(QString, body);

    ChatWidget w(contact());
    if (sent) {
        // With only a spy on sendMsgSig, sendMsgSlot emits the text and clears the input but draws
        // nothing; the message appears only through showOwnMessage.
        QSignalSpy asked(&w, &ChatWidget::sendMsgSig);
        input(w)->setPlainText(text);
        w.sendMsgSlot();
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.at(0).at(0).toString(), text);
        QVERIFY(input(w)->toPlainText().isEmpty());
        // Shown by whoever sent it, once, with its ticket.
        QVERIFY(view(w)->document()->isEmpty());
        w.showOwnMessage(text, 1);
    } else {
        // Received with a fixed time, so the header's exact text can be checked.
        w.showMessage(message(kPeerId, text, 3723000));
    }

    const QTextDocument* doc = view(w)->document();
    QCOMPARE(doc->blockCount(), 2); // the header, then the whole body in one paragraph
    const QTextBlock header = doc->begin();
    QCOMPARE(describe(header.next()), body);
    if (sent) {
        // An own message takes the current time, so only the header's shape is checked: the fixed
        // name, two spaces, then hh:mm:ss.
        QVERIFY2(QRegularExpression(QStringLiteral("^我  \\d\\d:\\d\\d:\\d\\d$"))
                     .match(header.text())
                     .hasMatch(),
                 qPrintable(header.text()));
        QCOMPARE(colorOf(header, QStringLiteral("我")), QColor(0xFF, 0x00, 0x58));
    } else {
        QCOMPARE(header.text(), kPeerNick + QStringLiteral("  01:02:03"));
        QCOMPARE(colorOf(header, kPeerNick), QColor(0, 176, 255));
    }
    // The body colour is read from the three-space indent, because the indent opens every body
    // paragraph.
    QCOMPARE(colorOf(header.next(), QStringLiteral("   ")), QColor(54, 46, 43));
    // Every block, header and body alike, gets a bottom margin of 7.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        QCOMPARE(b.blockFormat().bottomMargin(), 7.0);
}

void TestChat::allCodes()
{
    ChatWidget w(contact());
    // Clicking every emoticon in order types each code in turn, and the input must then hold
    // exactly their concatenation, with nothing between them.
    for (int i = 1; i <= Emoticons::kCount; ++i)
        w.ClickSlot(i);
    QString typed;
    for (int i = 1; i <= Emoticons::kCount; ++i)
        typed += Emoticons::code(i);
    QCOMPARE(input(w)->toPlainText(), typed);
    w.sendMsgSlot();

    QString expected = QStringLiteral("   ");
    for (int i = 1; i <= Emoticons::kCount; ++i)
        expected += QStringLiteral("{%1}").arg(i);
    const QTextDocument* doc = view(w)->document();
    // Only the prefix is compared: the indent, then all kCount pictures in number order.
    QCOMPARE(describe(doc->begin().next()).left(expected.size()), expected);

    // 45 different pictures, each the emoticon's own, at its own size.
    QSet<qint64> distinct;
    for (int i = 1; i <= Emoticons::kCount; ++i) {
        const QVariant resource =
            doc->resource(QTextDocument::ImageResource, ChatDocument::pictureUrl(i));
        QVERIFY2(resource.canConvert<QPixmap>(), qPrintable(QString::number(i)));
        const QImage shown = resource.value<QPixmap>().toImage();
        const QImage file(Emoticons::picturePath(i));
        QVERIFY(!file.isNull());
        QCOMPARE(shown.size(), file.size());
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32),
                 file.convertToFormat(QImage::Format_ARGB32));
        // Equal cache keys would mean one shared image. kCount distinct keys show that each number
        // has its own picture, which also matches its file pixel for pixel.
        distinct.insert(shown.cacheKey());
        // code and number are inverses for every emoticon number.
        QVERIFY(Emoticons::number(Emoticons::code(i)) == i);
    }
    QCOMPARE(distinct.size(), Emoticons::kCount);
}

void TestChat::picturesGivenOnce()
{
    // The view finds every picture among the document's resources and never has to fetch
    // one itself, however often it is used.
    CountingDocument doc;
    ChatDocument chat(&doc);
    // Twenty messages, each with three pictures and one picture used twice, test the reuse of the
    // same picture many times over.
    for (int i = 0; i < 20; ++i)
        chat.append(QStringLiteral("h"), Qt::black, QStringLiteral("a[哈哈]b[泪][哈哈]"));
    QImage canvas(400, 400, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    // Painting makes the layout ask for each picture. Any picture missing from the resources would
    // go through loadResource and raise loads.
    doc.drawContents(&painter);
    QCOMPARE(doc.loads, 0);
    // A picture can still be looked up by number among the document's resources after the drawing.
    QVERIFY(doc.resource(QTextDocument::ImageResource, ChatDocument::pictureUrl(6)).isValid());
}

void TestChat::marginOnlyOnNewParagraphs()
{
    QTextDocument doc;
    ChatDocument chat(&doc);
    chat.append(QStringLiteral("a"), Qt::black, QStringLiteral("one"));
    QTextBlockFormat tight;
    tight.setBottomMargin(0);
    // doc.begin() is the first message's header block; its margin is set to 0 by hand to see
    // whether a later append touches it.
    QTextCursor(doc.begin()).setBlockFormat(tight);

    // The second append adds a header and one body block per line of the text. So 2 + 3 = 5 blocks
    // in all, and only the three new ones get the margin of 7.
    chat.append(QStringLiteral("b"), Qt::black, QStringLiteral("two\nlines"));
    QCOMPARE(doc.blockCount(), 5);
    QCOMPARE(doc.begin().blockFormat().bottomMargin(), 0.0); // left as it was
    for (QTextBlock b = doc.begin().next(); b.isValid(); b = b.next())
        QCOMPARE(b.blockFormat().bottomMargin(), 7.0);
}

void TestChat::hostileNickName_data()
{
    QTest::addColumn<QString>("nick");
    // Each nick would become a picture, a link or a bold tag if it were read as HTML, so the
    // header must hold it as literal text.
    QTest::newRow("image") << QStringLiteral("<img src=x>");
    QTest::newRow("link") << QStringLiteral("<a href=\"http://127.0.0.1:9/\">点我</a>");
    QTest::newRow("entity") << QStringLiteral("&lt;b&gt;");
}

void TestChat::hostileNickName()
{
    QFETCH(QString, nick);
    ChatWidget w(contact(kPeerId, nick));
    w.showMessage(message(kPeerId, QStringLiteral("hi"), 0));
    const QTextBlock header = view(w)->document()->begin();
    // A send time of 0 shows as 00:00:00 under UTC.
    QCOMPARE(header.text(), nick + QStringLiteral("  00:00:00"));
    // No fragment of the header may be an image or an anchor, so a nick can never draw a picture
    // or become clickable.
    for (auto it = header.begin(); !it.atEnd(); ++it) {
        QVERIFY(!it.fragment().charFormat().isImageFormat());
        QVERIFY(!it.fragment().charFormat().isAnchor());
    }
}

void TestChat::faceButtons()
{
    ChatWidget w(contact());
    const QList<QAbstractButton*> buttons = w.faceButtons();
    QCOMPARE(buttons.size(), Emoticons::kCount);
    const QWidget* quickRow = w.findChild<QWidget*>(QStringLiteral("facewidget"));
    auto* grid = qobject_cast<QGridLayout*>(w.faceChoise()->findChild<QGridLayout*>());
    QVERIFY(grid);
    // Numbers 1 to 6 sit in the quick row at 24 by 24. The rest sit in the chooser's grid at 32 by
    // 32, nine to a row. For example, number 16 is at row (16 - 7) / 9 = 1, column (16 - 7) % 9 =
    // 0.
    for (int i = 1; i <= Emoticons::kCount; ++i) {
        auto* button = qobject_cast<QToolButton*>(buttons.at(i - 1));
        QVERIFY(button);
        QCOMPARE(button->toolTip(), Emoticons::code(i));
        // A button's id in its group equals its emoticon number.
        QCOMPARE(button->group()->id(button), i);
        if (i <= 6) {
            QCOMPARE(button->parentWidget(), quickRow);
            QCOMPARE(button->iconSize(), QSize(24, 24));
        } else {
            QCOMPARE(button->iconSize(), QSize(32, 32));
            QCOMPARE(button->property("module").toString(), QStringLiteral("face"));
            int row = -1, column = -1, rs = 0, cs = 0;
            grid->getItemPosition(grid->indexOf(button), &row, &column, &rs, &cs);
            QCOMPARE(row, (i - 7) / 9);
            QCOMPARE(column, (i - 7) % 9);
        }
    }
    // The quick row: six emoticons, then the two openers of the chooser.
    const QList<QAbstractButton*> row = quickRow->findChildren<QAbstractButton*>();
    QCOMPARE(row.size(), 8);
    // 45 - 6 = 39: the chooser holds every emoticon not in the quick row.
    QCOMPARE(w.faceChoise()->buttons().size(), 39);
    int openers = 0;
    // Openers are the quick row's buttons that belong to no button group. Each is clicked while
    // the chooser is hidden and must show it; the chooser is hidden again after each click.
    for (QAbstractButton* b : row) {
        if (b->group())
            continue;
        ++openers;
        QVERIFY(!w.faceChoise()->isVisible());
        b->click();
        QVERIFY(w.faceChoise()->isVisible());
        w.faceChoise()->hide();
    }
    QCOMPARE(openers, 2);
}

void TestChat::sendKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("sends");
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true;
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
    QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false;
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier) << false;
}

void TestChat::sendKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, sends);
    ChatWidget w(contact());
    // The window is shown and exposed so the key events go to a live window.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTextEdit* edit = input(w);
    // Nothing is connected to sendMsgSig here, so a sent message shows in the transcript with the
    // unsent mark.
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (sends) {
        QVERIFY(edit->toPlainText().isEmpty());
        QCOMPARE(transcript(w).size(), 1);
        QVERIFY(transcript(w).constFirst().endsWith(QStringLiteral("|   ab  未发送")));
    } else {
        QVERIFY(transcript(w).isEmpty());
        // Return and Shift+Return both insert a line break instead of sending. Ctrl+A only
        // selects, so the test checks nothing about the text for that row.
        if (key == Qt::Key_Return)
            QVERIFY(edit->toPlainText().startsWith(QStringLiteral("ab\n")));
    }
}

void TestChat::emptyInputSendsNothing()
{
    ChatWidget w(contact());
    QSignalSpy asked(&w, &ChatWidget::sendMsgSig);
    // Clicking send with an empty input emits nothing and shows nothing.
    w.findChild<QAbstractButton*>(QStringLiteral("btn_send"))->click();
    QVERIFY(view(w)->document()->isEmpty());
    QCOMPARE(asked.count(), 0);
    // Something sent afterwards is the first thing asked for.
    input(w)->setPlainText(QStringLiteral("x"));
    w.sendMsgSlot();
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.at(0).at(0).toString(), QStringLiteral("x"));
}

void TestChat::unsentMark_data()
{
    QTest::addColumn<bool>("connected"); // someone sends what the window asks to send
    QTest::addColumn<int>("ticket");     // what sending the first message gave
    QTest::addColumn<QList<int>>("refused");
    QTest::addColumn<bool>("firstUnsent");
    QTest::addColumn<bool>("laterUnsent");
    // The later message went out with ticket 7.
    QTest::newRow("nobody to send it") << false << 0 << QList<int>{} << true << false;
    QTest::newRow("not sent") << true << 0 << QList<int>{} << true << false;
    QTest::newRow("sent") << true << 5 << QList<int>{} << false << false;
    QTest::newRow("sent, then refused") << true << 5 << QList<int>{5} << true << false;
    QTest::newRow("refused twice, marked once") << true << 5 << QList<int>{5, 5} << true << false;
    QTest::newRow("an unknown ticket refused") << true << 5 << QList<int>{6} << false << false;
    QTest::newRow("the later one refused") << true << 5 << QList<int>{7} << false << true;
    // Refusing ticket 0 adds no second mark to the first message, which is already marked.
    QTest::newRow("a refusal of a message not sent") << true << 0 << QList<int>{0} << true << false;
}

void TestChat::unsentMark()
{
    QFETCH(bool, connected);
    QFETCH(int, ticket);
    QFETCH(QList<int>, refused);
    QFETCH(bool, firstUnsent);
    QFETCH(bool, laterUnsent);
    const QString text = QStringLiteral("在吗\n人呢");

    ChatWidget w(contact());
    QStringList asked;
    if (connected) {
        // The slot plays the sender: it records the body and shows it with the row's ticket.
        connect(&w, &ChatWidget::sendMsgSig, this, [&](const QString& body) {
            asked += body;
            w.showOwnMessage(body, ticket);
        });
    }
    input(w)->setPlainText(text);
    w.sendMsgSlot();
    QCOMPARE(asked, connected ? QStringList{text} : QStringList{});
    // Other messages after it: the contact's answer, then one more of ours.
    w.showMessage(message(kPeerId, QStringLiteral("在")));
    w.showOwnMessage(QStringLiteral("好的"), 7);
    for (int refusal : refused)
        w.markNotSent(refusal);

    const QTextDocument* doc = view(w)->document();
    // Header, the body's two lines; header, body; header, body.
    QCOMPARE(doc->blockCount(), 7);
    // The mark follows the body's last line after two spaces. On this two-line body it lands in
    // block 2, and block 1 keeps its plain text.
    const QString mark = QStringLiteral("  ") + ChatDocument::kUnsentMark;
    QCOMPARE(doc->findBlockByNumber(1).text(), QStringLiteral("   在吗"));
    const QTextBlock firstEnd = doc->findBlockByNumber(2);
    QCOMPARE(firstEnd.text(), QStringLiteral("人呢") + (firstUnsent ? mark : QString()));
    QCOMPARE(doc->findBlockByNumber(4).text(), QStringLiteral("   在"));
    const QTextBlock later = doc->findBlockByNumber(6);
    QCOMPARE(later.text(), QStringLiteral("   好的") + (laterUnsent ? mark : QString()));
    if (firstUnsent)
        QCOMPARE(colorOf(firstEnd, ChatDocument::kUnsentMark), ChatDocument::kUnsentColor);
    if (laterUnsent)
        QCOMPARE(colorOf(later, ChatDocument::kUnsentMark), ChatDocument::kUnsentColor);
    // The text before a mark keeps the body's colour.
    QCOMPARE(colorOf(firstEnd, QStringLiteral("人呢")), ChatDocument::kBodyColor);
}

void TestChat::inputHoldsWhatTheServerTakes_data()
{
    const QChar han(0x6C49);                   // three UTF-8 bytes
    const QString thumb = QStringLiteral("👍"); // four, two UTF-16 units
    constexpr int kMax = TalkLimits::kMaxTalkBodyBytes;
    static_assert(kMax == 10240, "the rows below count on this limit");
    QTest::addColumn<QString>("typed"); // in the input before the paste
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    QTest::newRow("ASCII, cut at the limit")
        << QString() << QString(kMax + 100, QLatin1Char('a')) << QString(kMax, QLatin1Char('a'));
    // 3413 characters are 10239 bytes; the next one would be cut in two.
    QTest::newRow("three-byte characters are not split")
        << QString() << QString(4000, han) << QString(3413, han);
    QTest::newRow("exactly at the limit stays whole")
        << QString() << QStringLiteral("a") + QString(3413, han)
        << QStringLiteral("a") + QString(3413, han);
    // 1 + 2559 * 4 = 10237 bytes; no lone half of a surrogate pair is left.
    QTest::newRow("characters outside the BMP are not split")
        << QString() << QStringLiteral("a") + thumb.repeated(2600)
        << QStringLiteral("a") + thumb.repeated(2559);
    QTest::newRow("what was typed before counts")
        << QStringLiteral("你好") << QString(kMax, QLatin1Char('b'))
        << QStringLiteral("你好") + QString(kMax - 6, QLatin1Char('b'));
}

void TestChat::inputHoldsWhatTheServerTakes()
{
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    ChatWidget w(contact());
    QTextEdit* edit = input(w);
    edit->setPlainText(typed);
    edit->moveCursor(QTextCursor::End);
    // The clipboard is read back first, so a clipboard that did not take the text fails here and
    // not in the comparisons of what the paste kept.
    QGuiApplication::clipboard()->setText(pasted);
    QCOMPARE(QGuiApplication::clipboard()->text(), pasted);
    edit->paste();
    // Sizes are compared first, so a cut at the wrong place is reported as a length and not as two
    // strings of some ten thousand characters.
    QCOMPARE(edit->toPlainText().size(), kept.size());
    QCOMPARE(edit->toPlainText(), kept);
    // The limit is counted in UTF-8 bytes. In the last row, 6 bytes typed plus 10234 pasted is
    // exactly 10240.
    QVERIFY(edit->toPlainText().toUtf8().size() <= TalkLimits::kMaxTalkBodyBytes);

    // What is asked to be sent is what the input holds.
    QSignalSpy asked(&w, &ChatWidget::sendMsgSig);
    w.sendMsgSlot();
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.at(0).at(0).toString(), kept);
}

void TestChat::offlineWarning_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<bool>("warning");
    // Status 1 is the only online one: 0 and 2 both show the warning. When statuses come one after
    // another, the last one wins.
    QTest::newRow("off-line") << false << QList<int>{} << true;
    QTest::newRow("online") << true << QList<int>{} << false;
    QTest::newRow("comes online") << false << QList<int>{1} << false;
    QTest::newRow("goes off-line") << true << QList<int>{0} << true;
    QTest::newRow("any other status is off-line") << true << QList<int>{2} << true;
    QTest::newRow("back and forth") << false << QList<int>{1, 0, 1} << false;
}

void TestChat::offlineWarning()
{
    QFETCH(bool, online);
    QFETCH(QList<int>, statuses);
    QFETCH(bool, warning);
    ChatWidget w(contact(kPeerId, kPeerNick, online));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int status : statuses)
        w.setStatus(status);
    QWidget* prompt = w.findChild<QWidget*>(QStringLiteral("promptwidget"));
    QCOMPARE(prompt->isVisible(), warning);
    // The warning's text is set whether or not the prompt is shown.
    QCOMPARE(w.findChild<QAbstractButton*>(QStringLiteral("btn_info"))->text(),
             QStringLiteral("对方不在线,可能无法及时回复！"));
    QCOMPARE(w.isActive(), !warning); // the head picture greyed while off-line
}

void TestChat::chooser()
{
    ChatWidget w(contact());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    FaceChoise* choise = w.faceChoise();
    // The chooser is a top-level window of its own, so its place is compared with the quick row in
    // global coordinates.
    QVERIFY(choise->isWindow());

    w.showFaceWidget();
    QTRY_VERIFY(choise->isVisible());
    // It stands above the quick row, clear of it.
    const QWidget* row = w.findChild<QWidget*>(QStringLiteral("facewidget"));
    // The chooser's bottom edge lies above the top of the quick row, and its left edge lines up
    // with the row's left edge.
    QVERIFY(choise->geometry().bottom() < row->mapToGlobal(QPoint(0, 0)).y());
    QCOMPARE(choise->x(), row->mapToGlobal(QPoint(0, 0)).x());

    // Picking an emoticon types its code and closes the chooser.
    QAbstractButton* pick = w.faceButtons().at(20); // number 21
    QTest::mouseClick(pick, Qt::LeftButton);
    QTRY_VERIFY(!choise->isVisible());
    QCOMPARE(input(w)->toPlainText(), QStringLiteral("[扇子遮面]"));
    // After a pick, focus goes back to the input so typing can go on.
    QVERIFY(input(w)->hasFocus());

    // A click anywhere else closes it without typing.
    w.showFaceWidget();
    QTRY_VERIFY(choise->isVisible());
    // The click lands on the transcript's viewport, 10 pixels in from its corner, and so outside
    // the chooser.
    QTest::mouseClick(view(w)->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_VERIFY(!choise->isVisible());
    QCOMPARE(input(w)->toPlainText(), QStringLiteral("[扇子遮面]"));
}

void TestChat::history()
{
    QVERIFY(QDir().mkpath(m_home->dataRoot()));
    QFile ini(m_home->dataRoot() + QStringLiteral("/service.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The site URL carries a path, and the history link must be built under that path, not on the
    // host alone.
    ini.write("[Service]\nSiteUrl=http://127.0.0.1:18999/community\n");
    ini.close();
    ServiceSettings::setCurrent(ServiceSettings::load(ini.fileName()));

    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the URL shows whether
    // the id stayed an integer the whole way.
    ChatWidget w(contact(9007199254740993LL));
    w.findChild<QAbstractButton*>(QStringLiteral("btn_history"))->click();
    QCOMPARE(m_opened,
             QStringList{QStringLiteral("http://127.0.0.1:18999/community/home/message/indetail/"
                                        "9007199254740993")});
    // cleanupTestCase restores the defaults too; that covers a failed comparison above, which
    // returns before reaching this line.
    ServiceSettings::setCurrent(ServiceSettings::defaults());
}

void TestChat::registration()
{
    ChatManager* manager = ChatManager::instance();
    QSignalSpy closed(manager, &ChatManager::closeChatWidgetSig);

    // Showing a window registers nothing: the manager registers the windows it makes or is
    // given.
    ChatWidget loose(contact());
    loose.show();
    QVERIFY(!manager->chatWidget(kPeerId));
    loose.close();
    QCOMPARE(closed.count(), 0);

    // openChat makes and registers a window, and for a contact that is already open it returns
    // that same window.
    QPointer<ChatWidget> first = manager->openChat(contact());
    QVERIFY(first);
    QCOMPARE(manager->chatWidget(kPeerId), first.data());
    QCOMPARE(manager->openChat(contact()), first.data());

    // A window given for the same contact takes the place; the one it replaced, closed, then
    // takes nothing with it.
    QPointer<ChatWidget> second = new ChatWidget(contact());
    // WA_DeleteOnClose makes the window delete itself after close, so the QPointer can show when
    // it is gone.
    second->setAttribute(Qt::WA_DeleteOnClose);
    manager->addChatWidget(kPeerId, second);
    QCOMPARE(manager->chatWidget(kPeerId), second.data());
    // The replaced window was made by openChat and is deleted after close too, yet it must leave
    // the entry and the close signal to second.
    first->close();
    QTRY_VERIFY(first.isNull());
    QCOMPARE(manager->chatWidget(kPeerId), second.data());
    QCOMPARE(closed.count(), 0);

    // A closed window is forgotten at once.
    second->show();
    second->close();
    // The entry goes at close, before deletion; QTRY_VERIFY then waits for the deferred delete.
    QVERIFY(!manager->chatWidget(kPeerId));
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.constFirst().constFirst().toLongLong(), kPeerId);
    QTRY_VERIFY(second.isNull());

    // A window deleted without closing leaves nothing behind.
    ChatWidget* third = manager->openChat(contact(7));
    QCOMPARE(manager->chatWidget(7), third);
    // A plain delete still removes the entry and emits closeChatWidgetSig, the second emission in
    // this test.
    delete third;
    QVERIFY(!manager->chatWidget(7));
    QCOMPARE(closed.count(), 2);
    QVERIFY(manager->chatWidgets().isEmpty());
}

void TestChat::closeAllEndsEveryWindow()
{
    ChatManager* manager = ChatManager::instance();
    QSignalSpy closed(manager, &ChatManager::closeChatWidgetSig);
    QPointer<ChatWidget> one = manager->openChat(contact(1));
    QPointer<ChatWidget> two = manager->openChat(contact(2));
    // Only the second window is awaited, because only its chooser is shown and checked.
    QVERIFY(QTest::qWaitForWindowExposed(two));
    two->showFaceWidget();
    QTRY_VERIFY(two->faceChoise()->isVisible());
    QCOMPARE(manager->chatWidgets().size(), 2);

    // The end may come while a window handles its own key press.
    connect(two, &ChatWidget::sendMsgSig, manager, &ChatManager::closeAll);
    QTextEdit* edit = input(*two);
    edit->setPlainText(QStringLiteral("再见"));
    // Ctrl+Return emits sendMsgSig from within the input's key handling. So closeAll runs while
    // that handler is still on the stack, and the windows must outlive it.
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);

    // The entries are removed and both close signals are emitted before closeAll returns.
    QVERIFY(manager->chatWidgets().isEmpty());
    QCOMPARE(closed.count(), 2);
    // Out of sight at once, chooser too, and deleted only once the event loop runs.
    QVERIFY(one && two);
    QVERIFY(!one->isVisible());
    QVERIFY(!two->isVisible());
    QVERIFY(!two->faceChoise()->isVisible());
    // Deletion is deferred, so the windows are destroyed only when QTRY_VERIFY runs the event
    // loop.
    QTRY_VERIFY(one.isNull() && two.isNull());
    QVERIFY(manager->chatWidgets().isEmpty());
}

void TestChat::signedOutSessionSendsNothing()
{
    ChatManager* manager = ChatManager::instance();
    ClientSession session;
    // A newly made ClientSession becomes the manager's. Sending through it must show the message
    // with the unsent mark and still clear the input.
    manager->setSession(&session);
    QCOMPARE(manager->session(), &session);
    ChatWidget* w = manager->openChat(contact());
    input(*w)->setPlainText(QStringLiteral("在吗"));
    w->sendMsgSlot();
    QCOMPARE(transcript(*w).size(), 1);
    QVERIFY2(transcript(*w).constFirst().endsWith(QStringLiteral("|   在吗  未发送")),
             qPrintable(transcript(*w).constFirst()));
    QVERIFY(input(*w)->toPlainText().isEmpty());
    delete w;
    // The session lives on this function's stack, so the manager is pointed away from it before it
    // goes out of scope.
    manager->setSession(nullptr);
}

void TestChat::waiting_data()
{
    using Messages = QList<QPair<qint64, QString>>;
    QTest::addColumn<qint64>("openFirst"); // a window open before the messages come; 0: none
    QTest::addColumn<Messages>("messages");
    QTest::addColumn<qint64>("opened"); // the conversation opened afterwards
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QList<qint64>>("stillWaiting");
    QTest::addColumn<int>("done");

    QTest::newRow("two from one sender, shown in order, done once")
        << qint64(0) << Messages{{5, QStringLiteral("一")}, {5, QStringLiteral("二")}} << qint64(5)
        << QStringList{QStringLiteral("   一"), QStringLiteral("   二")} << QList<qint64>{} << 1;
    // Waiting messages are keyed and ordered by sender id, so 5 comes first although 9's message
    // came in first.
    QTest::newRow("two senders: the smaller id first, the other still waits")
        << qint64(0) << Messages{{9, QStringLiteral("九")}, {5, QStringLiteral("五")}} << qint64(5)
        << QStringList{QStringLiteral("   五")} << QList<qint64>{9} << 1;
    // With the window already open, every message is shown at once and none waits, so opening it
    // again emits no doneChatMsgSig.
    QTest::newRow("a window open: shown at once, never waiting")
        << qint64(5) << Messages{{5, QStringLiteral("a")}, {5, QStringLiteral("[哈哈]")}}
        << qint64(5) << QStringList{QStringLiteral("   a"), QStringLiteral("   {1}")}
        << QList<qint64>{} << 0;
    QTest::newRow("a window open for another sender")
        << qint64(9) << Messages{{5, QStringLiteral("a")}} << qint64(5)
        << QStringList{QStringLiteral("   a")} << QList<qint64>{} << 1;
}

void TestChat::waiting()
{
    using Messages = QList<QPair<qint64, QString>>;
    QFETCH(qint64, openFirst);
    QFETCH(Messages, messages);
    QFETCH(qint64, opened);
    QFETCH(QStringList, shown);
    QFETCH(QList<qint64>, stillWaiting);
    QFETCH(int, done);

    ChatManager* manager = ChatManager::instance();
    QSignalSpy doneSpy(manager, &ChatManager::doneChatMsgSig);
    ChatWidget* early = openFirst ? manager->openChat(contact(openFirst)) : nullptr;
    for (const auto& [sender, body] : messages) {
        // As the session routes a received message: the manager's open window shows it, or it
        // waits in the session.
        const stChatMsgInfo msg = message(sender, body);
        // deliver returns true only when the manager holds a window for the sender, and then it
        // shows the message there.
        const bool shownAtOnce = manager->deliver(msg);
        QCOMPARE(shownAtOnce, sender == openFirst);
        if (!shownAtOnce)
            manager->session()->addWaiting(msg);
        // A sender never has both an open window and waiting messages at the same time.
        QVERIFY(!(manager->chatWidget(sender) && manager->waitingMessages().contains(sender)));
    }
    if (!manager->waitingMessages().isEmpty()) // what the tray opens: the smallest id
        QCOMPARE(manager->waitingMessages().firstKey(), opened);

    // Opening shows the sender's waiting messages in the order they came and removes them from
    // waiting. It also emits doneChatMsgSig once with the sender id and sets the window to delete
    // itself on close.
    ChatWidget* w = manager->openChat(contact(opened));
    QVERIFY(w->isVisible());
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
    if (opened == openFirst)
        QCOMPARE(w, early);
    QStringList bodies;
    for (const QString& entry : transcript(*w))
        bodies += entry.section(QLatin1Char('|'), 1);
    QCOMPARE(bodies, shown);
    QCOMPARE(manager->waitingMessages().keys(), stillWaiting);
    QCOMPARE(doneSpy.count(), done);
    if (done)
        QCOMPARE(doneSpy.constFirst().constFirst().toLongLong(), opened);

    // Opening again shows nothing twice.
    manager->openChat(contact(opened));
    QCOMPARE(transcript(*w).size(), shown.size());
    QCOMPARE(doneSpy.count(), done);
    // Each open window is deleted, and as registration shows, deleting a window removes its entry
    // from the manager.
    for (ChatWidget* open : manager->chatWidgets())
        delete open;
}

void TestChat::signalsWithoutEntries()
{
    ChatManager* manager = ChatManager::instance();
    QSignalSpy closed(manager, &ChatManager::closeChatWidgetSig);
    QSignalSpy done(manager, &ChatManager::doneChatMsgSig);
    // removeChatWidget emits closeChatWidgetSig even for an id that has no window.
    manager->removeChatWidget(77);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.constFirst().constFirst().toLongLong(), qint64(77));
    // clearMessages emits doneChatMsgSig only when messages were waiting: not here, once after
    // addMessage, and not for the repeat call.
    manager->clearMessages(77);
    QCOMPARE(done.count(), 0);

    manager->addMessage(77, message(77, QStringLiteral("x")));
    manager->clearMessages(77);
    manager->clearMessages(77);
    QCOMPARE(done.count(), 1);
    QVERIFY(manager->waitingMessages().isEmpty());
}

void TestChat::changeStatus()
{
    ChatManager* manager = ChatManager::instance();
    ChatWidget* w = manager->openChat(contact(kPeerId, kPeerNick, true));
    QWidget* prompt = w->findChild<QWidget*>(QStringLiteral("promptwidget"));
    QVERIFY(!prompt->isVisible());
    // Status 0 takes the contact off-line, which shows the prompt.
    manager->changeStatus(kPeerId, 0);
    QVERIFY(prompt->isVisible());
    manager->changeStatus(kPeerId + 1, 1); // someone else: this window stays as it is
    QVERIFY(prompt->isVisible());
    manager->changeStatus(kPeerId, 1);
    QVERIFY(!prompt->isVisible());
    delete w;
}

void TestChat::changeStatusesTakesTheLast_data()
{
    QTest::addColumn<QList<PresenceChange>>("batch");
    QTest::addColumn<bool>("online");

    // The first field of each record is the contact id and the last is the status. Records for
    // other ids are ignored, and the contact's last record wins.
    QTest::newRow("one record") << QList<PresenceChange>{{kPeerId, 1, 1}} << true;
    QTest::newRow("the last of the contact's records")
        << QList<PresenceChange>{{kPeerId, 1, 1}, {kPeerId + 1, 1, 0}, {kPeerId, 1, 0}} << false;
    QList<PresenceChange> crowd;
    for (int i = 0; i < 1000; ++i)
        crowd.append({kPeerId + 1 + i, 1, i % 2});
    // A thousand other ids with alternating statuses surround one record for the contact at index
    // 500, so its record is neither first nor last in the batch.
    crowd.insert(500, {kPeerId, 1, 1});
    QTest::newRow("among a crowd") << crowd << true;
}

void TestChat::changeStatusesTakesTheLast()
{
    QFETCH(QList<PresenceChange>, batch);
    QFETCH(bool, online);
    ChatManager* manager = ChatManager::instance();
    // The window starts in the opposite state, so a batch that changed nothing would fail both
    // checks below.
    ChatWidget* w = manager->openChat(contact(kPeerId, kPeerNick, !online));
    QWidget* prompt = w->findChild<QWidget*>(QStringLiteral("promptwidget"));
    QCOMPARE(prompt->isVisible(), online);
    manager->changeStatuses(batch);
    QCOMPARE(w->person().isOnline(), online);
    QCOMPARE(prompt->isVisible(), !online);
    delete w;
}

// QTEST_MAIN creates the application the widgets need and runs each slot, once per data row for
// the tests that have one.
QTEST_MAIN(TestChat)
#include "tst_chat.moc"
