// The chat window as the user sees it: with the skin, on a real X server, shaped by its mask.
// VEREDOD_SHOTS names a folder to keep pictures of it in.

#include "chatwidget.h"
#include "emoticons.h"
#include "facechoise.h"
#include "facemanager.h"
#include "isolatedhome.h"
#include "screenshot.h"

#include <QAbstractButton>
#include <QFile>
#include <QScreen>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// Id 9 matches the face picture saved as "9" in initTestCase and the sender of received(); the
// online flag decides whether the window starts with its offline prompt shown.
PersonInfo contact(bool online)
{
    PersonInfo p;
    p.setUserId(9);
    p.setNickName(QStringLiteral("小红"));
    p.setLatestStatus(QStringLiteral("周末去看展，有人一起吗？"));
    p.setOnline(online);
    return p;
}

// A message from sender 9, the same contact the window talks to.
stChatMsgInfo received(const QString& body, qint64 sendTime)
{
    stChatMsgInfo msg;
    msg.senderId = 9;
    msg.sendTime = sendTime;
    msg.body = body;
    return msg;
}

// How many different colours a picture has: a drawn emoticon has many, an empty box few.
int colours(const QImage& image)
{
    // Visits every pixel, so the cost grows with the area; the test passes only one emoticon's
    // crop.
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

} // namespace

class TestChatLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void conversationWithChooser();
    void offlineWarning();

private:
    std::unique_ptr<IsolatedHome> m_home;
};

// The isolated home comes first and FaceManager is reset before the save, so the face picture goes
// through a fresh FaceManager; the skin is set on the whole application so every window drawn
// later wears it.
void TestChatLook::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    FaceManager::cleanup();
    QPixmap face(60, 60);
    face.fill(QColor(0xFF, 0xB3, 0x47));
    QVERIFY(FaceManager::instance()->savePicture(face, QStringLiteral("9"), "PNG"));
    QFile skin(QStringLiteral(":/images/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

void TestChatLook::cleanupTestCase()
{
    FaceManager::cleanup();
    m_home.reset();
}

void TestChatLook::conversationWithChooser()
{
    ChatWidget window(contact(true));
    // Sent as the chat manager sends them: they went out and carry no mark.
    int tickets = 0;
    // Stands in for the chat manager: each sendMsgSig is answered with showOwnMessage and the next
    // ticket, 1 then 2 for the two sends below, so the count checked at the end is 2 while the
    // third text stays typed and unsent.
    connect(&window, &ChatWidget::sendMsgSig, &window,
            [&](const QString& body) { window.showOwnMessage(body, ++tickets); });
    window.move(120, 180);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTextEdit* input = window.findChild<QTextEdit*>(QStringLiteral("edt_send"));
    window.showMessage(received(QStringLiteral("你好呀[哈哈]，周末去看展吗？"), 1700000000000));
    input->setPlainText(QStringLiteral("好啊[色][得意]，几点见？"));
    window.sendMsgSlot();
    window.showMessage(received(QStringLiteral("下午两点，美术馆门口[呲牙]"), 1700000042000));
    input->setPlainText(QStringLiteral("不见不散[欢呼]"));
    window.sendMsgSlot();
    input->setPlainText(QStringLiteral("再带上[害羞]"));
    // The picture is taken only once the window has its mask, since the mask gives it its shape on
    // screen.
    QTRY_VERIFY(!window.mask().isEmpty());
    Screenshot::take(window.screen(), window.frameGeometry(), QStringLiteral("chat-conversation"));

    window.showFaceWidget();
    FaceChoise* chooser = window.faceChoise();
    QTRY_VERIFY(chooser->isVisible());
    QTRY_VERIFY(!window.mask().isEmpty());
    // One rectangle covering both the window and the chooser, so both appear in a single picture.
    const QRect area = window.frameGeometry().united(chooser->frameGeometry());
    const QImage shot = Screenshot::take(window.screen(), area, QStringLiteral("chat-chooser"));
    QVERIFY(!shot.isNull());

    // The chooser is drawn on screen, each emoticon a picture.
    const QRect inShot = chooser->frameGeometry().translated(-area.topLeft());
    QVERIFY(shot.rect().contains(inShot));
    const QAbstractButton* last = window.faceButtons().constLast();
    // The last button's global rectangle moved into shot coordinates; more than 8 distinct colours
    // there means a picture was drawn, not a flat box.
    const QRect icon =
        QRect(last->mapToGlobal(QPoint(0, 0)), last->size()).translated(-area.topLeft());
    QVERIFY2(colours(shot.copy(icon)) > 8, "the last emoticon of the chooser is not drawn");

    QCOMPARE(tickets, 2);
    QVERIFY(!window.findChild<QTextEdit*>(QStringLiteral("edt_receive"))
                 ->toPlainText()
                 .contains(QStringLiteral("未发送")));
    chooser->hide();
}

void TestChatLook::offlineWarning()
{
    ChatWidget window(contact(false));
    window.move(120, 180);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showMessage(received(QStringLiteral("我先下线啦[拜拜]"), 1700000000000));
    // Nobody to send it: the message stays, marked as not sent.
    window.findChild<QTextEdit*>(QStringLiteral("edt_send"))
        ->setPlainText(QStringLiteral("好的[拜拜]"));
    window.sendMsgSlot();
    QWidget* prompt = window.findChild<QWidget*>(QStringLiteral("promptwidget"));
    // The prompt shows because the contact was made off-line.
    QVERIFY(prompt->isVisible());
    QTRY_VERIFY(!window.mask().isEmpty());
    Screenshot::take(window.screen(), window.frameGeometry(), QStringLiteral("chat-offline"));

    // After setStatus(1) the prompt is expected to hide, checked by waiting for it.
    window.setStatus(1);
    QTRY_VERIFY(!prompt->isVisible());
    Screenshot::take(window.screen(), window.frameGeometry(), QStringLiteral("chat-online"));
}

QTEST_MAIN(TestChatLook)
#include "tst_chat_look.moc"
