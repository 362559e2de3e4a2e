// Text from the service as it is shown: cleaned, bounded, cut to its label, whatever its
// length, and never growing the window it is shown in.
#include "clicklabel.h"
#include "displaytext.h"
#include "elidedlabel.h"
#include "mylabel.h"

#include <QHBoxLayout>
#include <QTextDocument>
#include <QtTest>

namespace {
// U+2026, which ends every cut text.
const QChar kEllipsis(0x2026);

// 1 << 20 = 1048576 characters of c, far beyond any bound under test.
QString megabyte(QChar c)
{
    return QString(1 << 20, c);
}

// A window as the program has them: a fixed size and a label among other widgets.
struct Window
{
    QWidget window;
    ElidedLabel* label;
    // The label shares a row with a fixed label and a stretch in a 300×60 window, so a long text
    // has to be cut rather than widen the row.
    Window()
    {
        auto* row = new QHBoxLayout(&window);
        label = new ElidedLabel(&window);
        row->addWidget(label);
        row->addWidget(new QLabel(QStringLiteral("在线"), &window));
        row->addStretch();
        window.resize(300, 60);
    }
};
} // namespace

class TestDisplayText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clean_data();
    void clean();
    void cleanIsBounded_data();
    void cleanIsBounded();
    void toolTip_data();
    void toolTip();
    void elidedToTheLabel_data();
    void elidedToTheLabel();
    void labelFollowsItsWidth();
    void wrappedStatus();
    void plainAgainWithSetText();
    void myLabelStaysItsSize();
};

void TestDisplayText::clean_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QStringLiteral("小明 Ming") << QStringLiteral("小明 Ming");
    // The override is removed, so the shown order cannot be reversed.
    QTest::newRow("right-to-left override")
        << QStringLiteral("abc\u202Etxt.exe") << QStringLiteral("abctxt.exe");
    QTest::newRow("embeddings, isolates and marks")
        << QStringLiteral("\u202Aa\u202Bb\u202Cc\u202Dd\u2066e\u2067f\u2068g\u2069h\u200Ei\u200F")
        << QStringLiteral("abcdefghi");
    QTest::newRow("C0 controls and DEL")
        << QStringLiteral("a\u0000b\u0001c\u001Bd\u007Fe") << QStringLiteral("abcde");
    QTest::newRow("C1 controls") << QStringLiteral("a\u0080b\u009Bc\u009Fd")
                                 << QStringLiteral("abcd");
    // Each break or tab becomes one space and none are merged: "\r\n" gives two spaces.
    QTest::newRow("line breaks and tabs as spaces")
        << QStringLiteral("a\nb\r\nc\td\u2028e\u0085f") << QStringLiteral("a b  c d e f");
    QTest::newRow("characters beyond 16 bits stay whole")
        << QStringLiteral("x\U0001F600y") << QStringLiteral("x\U0001F600y");
    // A lone high surrogate is dropped rather than shown.
    QTest::newRow("half a character is dropped")
        << QString(QChar(0xD83D)) + QStringLiteral("z") << QStringLiteral("z");
    QTest::newRow("joiner of an emoji stays") << QStringLiteral("\U0001F468\u200D\U0001F469")
                                              << QStringLiteral("\U0001F468\u200D\U0001F469");
    QTest::newRow("markup is text") << QStringLiteral("<b>x</b>") << QStringLiteral("<b>x</b>");
}

void TestDisplayText::clean()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(DisplayText::clean(text), shown);
}

void TestDisplayText::cleanIsBounded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("shown");

    QTest::newRow("at the bound") << QString(256, QLatin1Char('a')) << 256
                                  << QString(256, QLatin1Char('a'));
    // The ellipsis counts toward the bound: 257 characters with max 256 give 255 plus the
    // ellipsis.
    QTest::newRow("one over") << QString(257, QLatin1Char('a')) << 256
                              << QString(255, QLatin1Char('a')) + kEllipsis;
    QTest::newRow("1 MB") << megabyte(QChar(0x540D)) << 256
                          << QString(255, QChar(0x540D)) + kEllipsis;
    QTest::newRow("a title") << megabyte(QLatin1Char('W')) << int(DisplayText::kTitleChars)
                             << QString(DisplayText::kTitleChars - 1, QLatin1Char('W')) + kEllipsis;
    // With max 3, "ab" plus a whole pair would be 4 units, so the cut comes before the pair and
    // gives "ab…".
    QTest::newRow("no pair cut at the bound")
        << QStringLiteral("ab\U0001F600\U0001F600") << 3 << QStringLiteral("ab") + kEllipsis;
    // Megabytes of hidden characters are not walked to their end.
    QTest::newRow("1 MB of overrides")
        << megabyte(QChar(0x202E)) + QStringLiteral("x") << 256 << QString();
    // Removed characters do not count toward max 3, so all three letters stay.
    QTest::newRow("hidden ones do not count")
        << QStringLiteral("\u202Ea\u202Eb\u202Ec") << 3 << QStringLiteral("abc");
}

void TestDisplayText::cleanIsBounded()
{
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(QString, shown);
    const QString cleaned = DisplayText::clean(text, max);
    QCOMPARE(cleaned, shown);
    // A loose upper bound of twice max in UTF-16 units.
    QVERIFY(cleaned.size() <= 2 * max);
}

void TestDisplayText::toolTip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("markup stays text")
        << QStringLiteral("<img src=x><b>a</b>") << QStringLiteral("<img src=x><b>a</b>");
    QTest::newRow("override dropped") << QStringLiteral("a\u202Eb") << QStringLiteral("ab");
    // The row expects a break after 64 characters, with the rest on the next line.
    QTest::newRow("a long run is broken into lines")
        << QString(100, QLatin1Char('x'))
        << QString(64, QLatin1Char('x')) + QLatin1Char('\n') + QString(36, QLatin1Char('x'));
    QTest::newRow("words are not broken") << QStringLiteral("ab cd") << QStringLiteral("ab cd");
}

void TestDisplayText::toolTip()
{
    QFETCH(QString, text);
    QFETCH(QString, plain);
    const QString tip = DisplayText::toolTip(text);
    QTextDocument document;
    // The tip is HTML, so it is compared through the plain text of a QTextDocument; an empty tip
    // is compared as an empty string.
    document.setHtml(tip);
    QCOMPARE(tip.isEmpty() ? QString() : document.toPlainText(), plain);

    // A 1 MB text makes a tip of bounded size and bounded lines.
    const QString huge = DisplayText::toolTip(megabyte(QLatin1Char('y')));
    document.setHtml(huge);
    // The bounds leave room for markup and line breaks around the bounded text.
    QVERIFY(huge.size() < 4 * DisplayText::kToolTipChars);
    for (const QString& line : document.toPlainText().split(QLatin1Char('\n')))
        QVERIFY(line.size() <= DisplayText::kToolTipLineChars + 1);
}

void TestDisplayText::elidedToTheLabel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("cut");

    QTest::newRow("short") << QStringLiteral("小明") << false;
    QTest::newRow("150 characters") << QString(150, QChar(0x540D)) << true;
    QTest::newRow("1 MB") << megabyte(QLatin1Char('M')) << true;
    QTest::newRow("1 MB with overrides")
        << QStringLiteral("\u202E") + megabyte(QLatin1Char('r')) << true;
}

void TestDisplayText::elidedToTheLabel()
{
    QFETCH(QString, name);
    QFETCH(bool, cut);

    Window shown;
    shown.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    const QSize before = shown.window.size();
    shown.label->setDisplayText(name);
    // Lets the layout react to the new text before sizes are read.
    QCoreApplication::processEvents();

    // The window keeps its size and asks for no more width, so the text was cut rather than the
    // window grown.
    QCOMPARE(shown.window.size(), before);
    QVERIFY(shown.window.minimumSizeHint().width() <= before.width());
    // Allows 20 pixels above kHintWidth.
    QVERIFY(shown.label->sizeHint().width() <= ElidedLabel::kHintWidth + 20);
    const QString text = shown.label->text();
    QVERIFY(shown.label->fontMetrics().horizontalAdvance(text) <=
            shown.label->contentsRect().width());
    QCOMPARE(shown.label->isElided(), cut);
    QCOMPARE(text.endsWith(kEllipsis), cut);
    QVERIFY(!text.contains(QChar(0x202E)));
    QCOMPARE(shown.label->textFormat(), Qt::PlainText);
    QVERIFY(!shown.label->toolTip().isEmpty());
    // Even a 1 MB name cut to 100 pixels keeps fewer than 100 characters.
    QVERIFY(DisplayText::elided(name, shown.label->fontMetrics(), 100).size() < 100);
}

void TestDisplayText::labelFollowsItsWidth()
{
    Window shown;
    shown.window.resize(150, 60);
    shown.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    shown.label->setDisplayText(QString(200, QLatin1Char('w')));
    // QTRY because the cut text follows resize events.
    QTRY_VERIFY(shown.label->text().size() > 1);
    const int narrow = shown.label->text().size();

    // Wider, more shows; narrower again, as before. The window only follows its own size.
    shown.window.resize(600, 60);
    // More text after widening shows that the cut starts from the full text each time, not from
    // the text shown before.
    QTRY_VERIFY(shown.label->text().size() > narrow);
    QCOMPARE(shown.window.size(), QSize(600, 60));
    shown.window.resize(150, 60);
    // Back at 150 pixels, the same count as the first time.
    QTRY_COMPARE(shown.label->text().size(), narrow);
}

void TestDisplayText::wrappedStatus()
{
    QWidget window;
    auto* label = new ElidedLabel(&window);
    const int lines = 3;
    // Room for three lines plus 2 pixels.
    label->setGeometry(0, 0, 200, label->fontMetrics().lineSpacing() * lines + 2);
    window.resize(200, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    label->setWrappedText(QStringLiteral("short"), lines);
    QCOMPARE(label->text(), QStringLiteral("short"));
    QVERIFY(!label->isElided());

    label->setWrappedText(megabyte(QLatin1Char('z')), lines);
    const QStringList shown = label->text().split(QLatin1Char('\n'));
    // A megabyte with no spaces still fills exactly three lines, the last ending in the ellipsis.
    QCOMPARE(shown.size(), lines);
    QVERIFY(shown.last().endsWith(kEllipsis));
    QVERIFY(label->isElided());
    for (const QString& line : shown)
        QVERIFY(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width());
}

void TestDisplayText::plainAgainWithSetText()
{
    // A click label carries the program's own texts too: as they are, hint and all.
    ClickLabel label;
    label.setText(QStringLiteral("[请登陆]"));
    QVERIFY(!label.isManaged());
    // After setText, the size hint is that of a plain QLabel with the same text.
    QCOMPARE(label.sizeHint(), QLabel(QStringLiteral("[请登陆]")).sizeHint());

    label.setDisplayLines({megabyte(QLatin1Char('n')), QStringLiteral("北京")});
    QVERIFY(label.isManaged());
    // Two lines come out, however long the first one is.
    QCOMPARE(label.displayText().split(QLatin1Char('\n')).size(), 2);
    QVERIFY(label.sizeHint().width() <= ElidedLabel::kHintWidth + 20);

    label.setText(QStringLiteral("[请登陆]"));
    QVERIFY(!label.isManaged());
    QCOMPARE(label.text(), QStringLiteral("[请登陆]"));
    // Plain again: the text is as given and no tip is left over.
    QVERIFY(label.toolTip().isEmpty());
}

void TestDisplayText::myLabelStaysItsSize()
{
    // A contact row with a long name asks for no more room than one with a plain name.
    const MyLabel plain(QStringLiteral("小明"), 1, QStringLiteral("上线了"));
    // Name and status are each a megabyte long.
    const MyLabel huge(megabyte(QChar(0x540D)), 1, megabyte(QLatin1Char('s')));
    QVERIFY(huge.sizeHint().width() <= plain.sizeHint().width() + 2 * ElidedLabel::kHintWidth);
    QVERIFY(huge.minimumSizeHint().width() <= plain.minimumSizeHint().width() + 60);
    // nickName keeps the full value, although the display is cut.
    QCOMPARE(huge.nickName().size(), 1 << 20); // the value itself is kept
}

QTEST_MAIN(TestDisplayText)
#include "tst_displaytext.moc"
