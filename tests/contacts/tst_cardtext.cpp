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

class TestCardText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void longTextsFitTheCard_data();
    void longTextsFitTheCard();

private:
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
    QTest::newRow("1 MB") << QString(1 << 20, QLatin1Char('W'));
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
    QCoreApplication::processEvents();

    QCOMPARE(card.size(), QSize(322, 199));
    QVERIFY(card.windowTitle().size() <= DisplayText::kTitleChars);
    QVERIFY(!card.windowTitle().contains(QChar(0x202E)));
    const QRect inside = card.rect();
    for (const char* name : {"lbl_nickname", "lbl_info", "lbl_status"}) {
        auto* label = card.findChild<QLabel*>(QLatin1String(name));
        QVERIFY2(label && label->isVisible(), name);
        const QRect shown(label->mapTo(&card, QPoint(0, 0)), label->size());
        QVERIFY2(inside.contains(shown), name);
        QVERIFY(!label->text().contains(QChar(0x202E)));
        for (const QString& line : label->text().split(QLatin1Char('\n')))
            QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width(),
                     name);
    }
    const auto* status = card.findChild<QLabel*>(QStringLiteral("lbl_status"));
    QVERIFY(status->text().count(QLatin1Char('\n')) < UserCard::kStatusLines);
}

QTEST_MAIN(TestCardText)
#include "tst_cardtext.moc"
