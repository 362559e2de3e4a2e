// The user card with names, places and statuses of any length from the service: the card
// keeps its size, every text fits it, and nothing turns the writing direction.
#include "displaytext.h"
#include "facemanager.h"
#include "isolatedhome.h"
#include "mylabel.h"
#include "usercard.h"
#include "usercardinfo.h"

#include <QLabel>
#include <QtTest>

#include <memory>

// Each data row puts the same text into the name, nickname, address and status of one card, so a
// single run checks the title, the status label and the painted name row against the same length.
class TestCardText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void longTextsFitTheCard_data();
    void longTextsFitTheCard();

private:
    // Owned for the whole run, because the face cache root set in initTestCase points inside this
    // home.
    std::unique_ptr<IsolatedHome> m_home;
};

void TestCardText::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    FaceManager::cleanup();
    FaceManager::setCacheRoot(m_home->cacheDir() + QStringLiteral("/veredod"));
}

void TestCardText::cleanupTestCase()
{
    FaceManager::cleanup();
}

void TestCardText::longTextsFitTheCard_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("short") << QStringLiteral("小明");
    QTest::newRow("150 characters") << QString(150, QChar(0x540D));
    // 1 << 20 is 1,048,576 characters, all the same letter, with no spaces or breaks to wrap at.
    QTest::newRow("1 MB") << QString(1 << 20, QLatin1Char('W'));
    // U+202E is the right-to-left override; every check below requires that no text the card shows
    // still carries it.
    QTest::newRow("1 MB after an override")
        << QStringLiteral("\u202E") + QString(1 << 20, QChar(0x540D));
}

void TestCardText::longTextsFitTheCard()
{
    QFETCH(QString, text);

    UserCardInfo info;
    info.setUserId(5);
    info.setUserName(text);
    info.setNickName(text);
    info.setAddress(text);
    info.setLatestStatus(text);
    UserCard card;
    card.setUserCardInfo(&info);
    card.showCard(true);
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    // The posted events run once more after the window is exposed, so any layout or elision done
    // on show has happened before sizes are read.
    QCoreApplication::processEvents();

    // The size is fixed: long text has to be cut to fit, not grow the card.
    QCOMPARE(card.size(), QSize(322, 199));
    QVERIFY(card.windowTitle().size() <= DisplayText::kTitleChars);
    QVERIFY(!card.windowTitle().contains(QChar(0x202E)));
    const QRect inside = card.rect();
    auto* status = card.findChild<QLabel*>(QStringLiteral("lbl_status"));
    QVERIFY(status && status->isVisible());
    QVERIFY(inside.contains(QRect(status->mapTo(&card, QPoint(0, 0)), status->size())));
    QVERIFY(!status->text().contains(QChar(0x202E)));
    // Each line of the status, split at its breaks, must fit the label's content width as the
    // label's own font measures it.
    for (const QString& line : status->text().split(QLatin1Char('\n')))
        QVERIFY(status->fontMetrics().horizontalAdvance(line) <= status->contentsRect().width());

    // The name and address row paints its own lines: each where the card shows it, cut to
    // its place.
    auto* row = card.findChild<MyLabel*>(QStringLiteral("mylabel"));
    QVERIFY(row && row->isVisible());
    const QPoint origin = row->mapTo(&card, QPoint(0, 0));
    const QList<std::pair<QRect, QString>> lines = {{row->nickNameRect(), row->shownNickName()},
                                                    {row->infoRect(), row->shownInfo()}};
    for (const auto& [place, line] : lines) {
        QVERIFY(!place.isEmpty());
        QVERIFY(inside.contains(place.translated(origin)));
        QVERIFY(!line.isEmpty());
        QVERIFY(!line.contains(QChar(0x202E)));
        QVERIFY(row->fontMetrics().horizontalAdvance(line) <= place.width());
    }
    // n breaks make n + 1 lines, so the status never shows more than kStatusLines lines.
    QVERIFY(status->text().count(QLatin1Char('\n')) < UserCard::kStatusLines);
}

QTEST_MAIN(TestCardText)
#include "tst_cardtext.moc"
