/*
 * Drives MaskWidget, the shaped frameless window, through data-driven Qt Test cases. It checks
 * which info and title widgets show in contact versus main mode, and how title-button flags map to
 * visible buttons. It also checks double-click maximizing, dragging from any point, the window
 * mask, how the status line elides and escapes text, that long names leave the size alone, and
 * which head picture shows. Children are found by object name, so every case depends on those
 * names. initTestCase sets up an IsolatedHome before FaceManager is used, and cleanupTestCase
 * drops both singletons before the home goes.
 */
#include "clicklabel.h"
#include "displaytext.h"
#include "facemanager.h"
#include "headwidget.h"
#include "isolatedhome.h"
#include "maskwidget.h"
#include "mouseinput.h"
#include "userinfo.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Dereferences the lookup unchecked, so every name passed here must exist somewhere under the
// window.
bool visible(const QWidget* window, const char* name)
{
    return window->findChild<QWidget*>(QLatin1String(name))->isVisible();
}

// Builds the PersonInfo a contact window is given, from the four fields the cases vary.
PersonInfo person(qint64 id, const QString& nick, const QString& status, bool online)
{
    PersonInfo p;
    p.setUserId(id);
    p.setNickName(nick);
    p.setLatestStatus(status);
    p.setOnline(online);
    return p;
}

} // namespace

class TestFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void variants_data();
    void variants();
    void titleButtons_data();
    void titleButtons();
    void doubleClick_data();
    void doubleClick();
    void dragFromAnywhere();
    void shape();
    void statusLine_data();
    void statusLine();
    void namesAreText();
    void longNamesKeepTheWindowSize_data();
    void longNamesKeepTheWindowSize();
    void headPicture();
    void loginState();

private:
    // Held for the whole run and reset only after FaceManager and UserInfo have been cleaned up.
    std::unique_ptr<IsolatedHome> m_home;
};

void TestFrame::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    // Drops any FaceManager instance, so that later calls get a new one made after the home
    // exists.
    FaceManager::cleanup();
}

void TestFrame::cleanupTestCase()
{
    // The singletons go first and the home last, so neither outlives the directory it was created
    // under.
    FaceManager::cleanup();
    UserInfo::cleanup();
    m_home.reset();
}

void TestFrame::variants_data()
{
    QTest::addColumn<bool>("main");
    QTest::newRow("contact") << false;
    QTest::newRow("main window") << true;
}

void TestFrame::variants()
{
    QFETCH(bool, main);

    MaskWidget window;
    window.setMainMode(main);
    // Per the titleButtons table, 5 keeps close and min but hides max, while 7 shows all three; so
    // max is visible only in contact mode.
    window.setTitleButtons(main ? 5 : 7);
    window.show();

    QCOMPARE(visible(&window, "userinfowidget"), main);
    QCOMPARE(visible(&window, "infowidget"), !main);
    QCOMPARE(visible(&window, "maxButton"), !main);
    QVERIFY(visible(&window, "btn_close"));
    QVERIFY(visible(&window, "minButton"));
    for (const char* hidden : {"btn_startconcern", "btn_cancelconcern"})
        QVERIFY(!visible(&window, hidden));
    // The login label's text before anyone has signed in.
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("lbl_login"))->text(),
             QStringLiteral("[请登陆]"));

    // The main window's buttons reach the handlers a subclass overrides.
    struct Main : MaskWidget
    {
        // Records each override's call in order, so the one comparison proves that all three
        // clicks reached the subclass.
        QStringList calls;
        void remind_clickedSlot() override { calls << QStringLiteral("remind"); }
        // QString::arg formats a bool as a number, so the expected "sound 1" means the first click
        // passed true.
        void sound_clickedSlot(bool on) override { calls << QStringLiteral("sound %1").arg(on); }
        void login_clickedSlot(ClickLabel*) override { calls << QStringLiteral("login"); }
    } derived;
    // Not shown: the clicks are delivered straight to the buttons and the label.
    derived.setMainMode(true);
    derived.findChild<QPushButton*>(QStringLiteral("btn_remind"))->click();
    derived.findChild<QPushButton*>(QStringLiteral("btn_sound"))->click();
    QTest::mouseClick(derived.findChild<ClickLabel*>(QStringLiteral("lbl_login")), Qt::LeftButton);
    QCOMPARE(derived.calls, (QStringList{QStringLiteral("remind"), QStringLiteral("sound 1"),
                                         QStringLiteral("login")}));
}

void TestFrame::titleButtons_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("max");
    QTest::addColumn<bool>("min");

    // The flags are bits. 1 alone shows close, 5 adds min so min is 4, and 7 adds max so max is 2.
    QTest::newRow("all") << 7 << true << true << true;
    QTest::newRow("close and min") << 5 << true << false << true;
    QTest::newRow("close only") << 1 << true << false << false;
    QTest::newRow("none") << 0 << false << false << false;
}

void TestFrame::titleButtons()
{
    QFETCH(int, flags);
    QFETCH(bool, close);
    QFETCH(bool, max);
    QFETCH(bool, min);

    MaskWidget window;
    // A new window starts with all three buttons, value 7.
    QCOMPARE(window.titleButtons(), 7);
    window.setTitleButtons(flags);
    window.show();
    QCOMPARE(visible(&window, "btn_close"), close);
    QCOMPARE(visible(&window, "maxButton"), max);
    QCOMPARE(visible(&window, "minButton"), min);

    // They stay by the flags across a maximize toggle.
    window.showMaximizedOrNormal();
    QCOMPARE(visible(&window, "btn_close"), close);
    QCOMPARE(visible(&window, "maxButton"), max);
    QCOMPARE(visible(&window, "minButton"), min);
}

void TestFrame::doubleClick_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("toggles");

    // Only the name label toggles maximizing, and only while the max flag is set. Double clicks on
    // the buttons or the content never do.
    QTest::newRow("name, all flags") << 7 << QStringLiteral("lbl_user") << true;
    QTest::newRow("name, close and min") << 5 << QStringLiteral("lbl_user") << false;
    QTest::newRow("close button") << 7 << QStringLiteral("btn_close") << false;
    QTest::newRow("max button") << 7 << QStringLiteral("maxButton") << false;
    QTest::newRow("min button") << 7 << QStringLiteral("minButton") << false;
    QTest::newRow("content") << 7 << QStringLiteral("contextWidget") << false;
}

void TestFrame::doubleClick()
{
    QFETCH(int, flags);
    QFETCH(QString, target);
    QFETCH(bool, toggles);

    MaskWidget window;
    window.setPerson(person(1, QStringLiteral("小明"), QString(), true));
    window.setTitleButtons(flags);
    // A fixed normal size, so that maximizing is a real change of state.
    window.resize(420, 460);
    window.show();
    QVERIFY(!window.isMaximized());

    auto* child = window.findChild<QWidget*>(target);
    QVERIFY(child && child->isVisible());
    // The event goes to the window itself at the child's centre in window coordinates, so the
    // window decides by position what was hit.
    QTest::mouseDClick(&window, Qt::LeftButton, Qt::NoModifier,
                       MouseInput::centerOf(child, &window));
    QCOMPARE(window.isMaximized(), toggles);
    if (toggles) {
        // A second double click on the same spot must restore the normal size.
        QTest::mouseDClick(&window, Qt::LeftButton, Qt::NoModifier,
                           MouseInput::centerOf(child, &window));
        QVERIFY(!window.isMaximized());
    }
}

void TestFrame::dragFromAnywhere()
{
    MaskWidget window;
    window.resize(420, 460);
    window.move(100, 100);
    window.show();
    // QTRY because the window system may apply the move after show returns.
    QTRY_COMPARE(window.pos(), QPoint(100, 100));

    // A press on the close button arms dragging too; release ends it.
    auto* close = window.findChild<QWidget*>(QStringLiteral("btn_close"));
    const QPoint onClose = MouseInput::centerOf(close, &window);
    const QPoint start = window.mapToGlobal(onClose);
    // The local position stays on the close button in every event while only the global position
    // changes, so dragging must follow global deltas. Moving 25 right and 15 down takes the window
    // from (100,100) to (125,115).
    MouseInput::send(&window, QEvent::MouseButtonPress, onClose, start, Qt::LeftButton,
                     Qt::LeftButton);
    MouseInput::send(&window, QEvent::MouseMove, onClose, start + QPoint(25, 15), Qt::NoButton,
                     Qt::LeftButton);
    QTRY_COMPARE(window.pos(), QPoint(125, 115));
    MouseInput::send(&window, QEvent::MouseButtonRelease, onClose, start + QPoint(25, 15),
                     Qt::LeftButton, Qt::NoButton);
    // A move that still reports the left button after the release must not drag. The press armed
    // dragging and the release disarmed it.
    MouseInput::send(&window, QEvent::MouseMove, onClose, start + QPoint(80, 80), Qt::NoButton,
                     Qt::LeftButton);
    // Lets any pending move run, so the plain comparison after it proves the window stayed put.
    QCoreApplication::processEvents();
    QCOMPARE(window.pos(), QPoint(125, 115));

    // And from the content area below the title bar.
    const QPoint body = MouseInput::centerOf(window.contextWidget(), &window);
    const QPoint bodyGlobal = window.mapToGlobal(body);
    MouseInput::send(&window, QEvent::MouseButtonPress, body, bodyGlobal, Qt::LeftButton,
                     Qt::LeftButton);
    // A drag from the content starts at (125,115), so a delta of (-20,10) puts the window at
    // (105,125).
    MouseInput::send(&window, QEvent::MouseMove, body, bodyGlobal + QPoint(-20, 10), Qt::NoButton,
                     Qt::LeftButton);
    QTRY_COMPARE(window.pos(), QPoint(105, 125));
}

void TestFrame::shape()
{
    MaskWidget window;
    window.resize(420, 460);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The mask may be set after the window is exposed, so wait until it is non-empty before
    // reading it.
    QTRY_VERIFY(!window.mask().isEmpty());
    const QRegion mask = window.mask();
    // The head bulges out above the body, which starts 10 pixels down.
    QVERIFY(mask.contains(QPoint(40, 3)));
    // At y 3, both x 200 and x 5 are outside the mask while x 40 is inside, so the head is a bump
    // near the left edge only.
    QVERIFY(!mask.contains(QPoint(200, 3)));
    QVERIFY(!mask.contains(QPoint(5, 3)));
    QVERIFY(mask.contains(QPoint(200, 20)));
    QVERIFY(mask.contains(QPoint(210, 440)));
    // The body ends 15 pixels short of the bottom, less the outline.
    QVERIFY(!mask.contains(QPoint(210, 458)));
}

void TestFrame::statusLine_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("cut");

    QTest::newRow("short") << 420 << QStringLiteral("今天天气不错")
                           << QStringLiteral("今天天气不错") << false;
    // 80 CJK characters are wider than a 420-pixel window, and 40 'm' are wider than a 260-pixel
    // one, so both rows expect elision.
    QTest::newRow("wider than the window")
        << 420 << QString(80, QChar(0x4E2D)) << QString(80, QChar(0x4E2D)) << true;
    QTest::newRow("narrow window")
        << 260 << QString(40, QLatin1Char('m')) << QString(40, QLatin1Char('m')) << true;
    // The right-to-left override, the bell and the isolate are dropped and the newline becomes a
    // space, so "ab, RLO, cd, BEL, e, LRI, f, newline, x" shows as "abcdef x".
    QTest::newRow("control and direction characters")
        << 420 << QStringLiteral("ab\u202Ecd\u0007e\u2066f\nx") << QStringLiteral("abcdef x")
        << false;
}

void TestFrame::statusLine()
{
    QFETCH(int, width);
    QFETCH(QString, status);
    QFETCH(QString, shown);
    QFETCH(bool, cut);

    MaskWidget window;
    window.resize(width, 460);
    window.setPerson(person(2, QStringLiteral("小明"), status, true));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* label = window.findChild<QLabel*>(QStringLiteral("lbl_status"));
    const QFontMetrics metrics = label->fontMetrics();
    // In every row the text fits the label's contents width, and the long status does not widen
    // the window.
    QVERIFY(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width());
    QCOMPARE(window.width(), width);
    if (!cut) {
        QCOMPARE(label->text(), shown);
    } else {
        // An elided line ends in the ellipsis, keeps at least one real character, and what
        // precedes the ellipsis is a prefix of the cleaned text.
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(shown.startsWith(label->text().chopped(1)));
        QVERIFY(label->text().size() > 1);
    }
    // The whole text in the tool tip, as text.
    QTextDocument tip;
    tip.setHtml(label->toolTip());
    // The tool tip is rich text. Parsed and stripped of the line breaks it may add, it must give
    // the whole cleaned status with nothing lost or added.
    QCOMPARE(tip.toPlainText().remove(QLatin1Char('\n')), shown);

    // Wider, more of it shows.
    if (cut) {
        const QString before = label->text();
        // Widening by 200 pixels re-elides on resize. QTRY waits for the resize to be handled
        // before the longer text is checked.
        window.resize(width + 200, 460);
        QTRY_VERIFY(label->text().size() > before.size());
        QVERIFY(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width());
    }
}

void TestFrame::namesAreText()
{
    const QString nick = QStringLiteral("<img src=x>");
    // Both strings would render as an image or a link if they were taken as HTML.
    const QString status = QStringLiteral("<a href=\"http://127.0.0.1:9/\">点我</a>");
    MaskWidget window;
    window.resize(480, 540);
    window.setPerson(person(3, nick, status, true));
    window.show();
    auto* user = window.findChild<QLabel*>(QStringLiteral("lbl_user"));
    auto* line = window.findChild<QLabel*>(QStringLiteral("lbl_status"));
    // The nickname is kept verbatim, both in the label and as the window title.
    QCOMPARE(user->text(), nick);
    QCOMPARE(window.windowTitle(), nick);
    // As wide as the characters: shown as text, not as a (broken) picture or a link.
    QVERIFY(user->sizeHint().width() >= user->fontMetrics().horizontalAdvance(nick));
    QCOMPARE(line->textFormat(), Qt::PlainText);
    // The status line may be elided, but only as a prefix plus the ellipsis.
    QVERIFY(line->text() == status ||
            (line->text().endsWith(QChar(0x2026)) && status.startsWith(line->text().chopped(1))));
    // The tool-tip shows the characters too.
    QTextDocument tip;
    tip.setHtml(line->toolTip());
    // Parsing the tool tip as HTML gives back the raw markup, so the tool tip escapes it.
    QCOMPARE(tip.toPlainText(), status);
}

void TestFrame::longNamesKeepTheWindowSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("status");

    QTest::newRow("150 characters") << QString(150, QChar(0x540D)) << QStringLiteral("在");
    // 1 << 20 is 1048576 characters for both the name and the status.
    QTest::newRow("1 MB name and status")
        << QString(1 << 20, QLatin1Char('W')) << QString(1 << 20, QLatin1Char('s'));
    QTest::newRow("1 MB without a break")
        << QString(1 << 20, QChar(0x202E)) + QStringLiteral("x") << QString();
}

void TestFrame::longNamesKeepTheWindowSize()
{
    QFETCH(QString, name);
    QFETCH(QString, status);

    // Each row runs in contact mode and then main mode. Main mode shows the name and city from the
    // UserInfo singleton, so those are set before each window is made.
    for (bool main : {false, true}) {
        UserInfo::instance()->setRealName(name);
        UserInfo::instance()->setCityAddr(status);
        // No face address, so nothing is downloaded while the sizes are measured.
        UserInfo::instance()->setFaceUrl(QString());
        MaskWidget window;
        window.setMainMode(main);
        window.resize(480, 540);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The size before any name is applied. Nothing after this may change it.
        const QSize before = window.size();

        if (main)
            window.setLoginState(true);
        else
            window.setPerson(person(4, name, status, true));
        // Lets layout requests triggered by the new text run before the size is compared.
        QCoreApplication::processEvents();
        QCOMPARE(window.size(), before);
        QVERIFY(window.minimumSizeHint().width() <= before.width());
        QVERIFY(window.windowTitle().size() <= DisplayText::kTitleChars);
        for (const char* which : {"lbl_user", "lbl_status", "lbl_login"}) {
            auto* label = window.findChild<QLabel*>(QLatin1String(which));
            if (!label->isVisible())
                continue;
            // Each visible label's right edge stays inside the window, and the label name is
            // printed on failure.
            QVERIFY2(label->mapTo(&window, QPoint(label->width() - 1, 0)).x() < window.width(),
                     which);
            // The tool tips are bounded too, at four times DisplayText::kToolTipChars.
            QVERIFY(label->toolTip().size() < 4 * DisplayText::kToolTipChars);
            // Main mode's login label holds the name and city on two lines, and every line must
            // fit on its own.
            for (const QString& line : label->text().split(QLatin1Char('\n')))
                QVERIFY(label->fontMetrics().horizontalAdvance(line) <=
                        label->contentsRect().width());
        }
    }
    // Empties the singleton so later cases start without these huge strings.
    UserInfo::instance()->clear();
}

void TestFrame::headPicture()
{
    // No cached face, or one that does not load: the default face.
    const QImage defaultFace(QStringLiteral(":/images/default-face.png"));
    QVERIFY(!defaultFace.isNull());
    // Id 10 has nothing cached, and id 11 gets bytes that are not a picture. Both must show the
    // default face.
    QVERIFY(FaceManager::instance()->saveFaceData("not a picture", QStringLiteral("11")));

    for (qint64 id : {10, 11}) {
        MaskWidget window;
        window.setPerson(person(id, QStringLiteral("小明"), QString(), true));
        auto* head = window.findChild<HeadWidget*>(QStringLiteral("headwidget"));
        // Converting both images to ARGB32 makes the comparison about pixels and not about image
        // formats.
        QCOMPARE(head->head().toImage().convertToFormat(QImage::Format_ARGB32),
                 defaultFace.convertToFormat(QImage::Format_ARGB32));
    }

    // A cached face, full colour while online and greyed when not.
    QPixmap red(60, 60);
    red.fill(Qt::red);
    // A 60x60 red face cached for id 12.
    QVERIFY(FaceManager::instance()->savePicture(red, QStringLiteral("12"), "PNG"));
    for (bool online : {true, false}) {
        MaskWidget window;
        window.setPerson(person(12, QStringLiteral("小明"), QString(), online));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* head = window.findChild<HeadWidget*>(QStringLiteral("headwidget"));
        // The head follows the online flag, and its stored picture stays red either way.
        QCOMPARE(head->isActive(), online);
        QCOMPARE(head->head().toImage().pixelColor(30, 30), QColor(Qt::red));
        const QImage painted =
            head->findChild<QWidget*>(QStringLiteral("bgwidget"))->grab().toImage();
        // Online, the centre painted on bgwidget is the face's red. Offline it must be greyed,
        // with a saturation under 60 on QColor's 0 to 255 scale, where pure red is 255.
        const QColor centre = painted.pixelColor(painted.rect().center());
        if (online)
            QCOMPARE(centre, QColor(Qt::red));
        else
            QVERIFY2(centre.saturation() < 60, qPrintable(centre.name()));
    }
}

void TestFrame::loginState()
{
    UserInfo* user = UserInfo::instance();
    user->setUserid(77);
    user->setRealName(QStringLiteral("<b>王</b>"));
    user->setCityAddr(QStringLiteral("北京"));
    // The blue face cached under the same id is what the window is expected to show.
    user->setFaceUrl(QString()); // nothing to download: the cache answers
    QPixmap blue(60, 60);
    blue.fill(Qt::blue);
    QVERIFY(FaceManager::instance()->savePicture(blue, QStringLiteral("77"), "PNG"));

    MaskWidget window;
    window.setMainMode(true);
    auto* login = window.findChild<QLabel*>(QStringLiteral("lbl_login"));
    auto* head = window.findChild<HeadWidget*>(QStringLiteral("headwidget"));

    window.setLoginState(true);
    // The name and city are joined by a newline, and the tags stay in the text.
    QCOMPARE(login->text(), QStringLiteral("<b>王</b>\n北京"));
    // The names come from the service: the tags show as characters.
    QVERIFY(login->sizeHint().width() >=
            login->fontMetrics().horizontalAdvance(QStringLiteral("<b>王</b>")));
    // Signing in marks the window active, and the head shows the cached blue face.
    QVERIFY(window.isActive());
    QCOMPARE(head->head().toImage().pixelColor(30, 30), QColor(Qt::blue));

    window.setLoginState(false);
    QCOMPARE(login->text(), QStringLiteral("[请登陆]"));
    // Signing out puts back the login prompt, the default face path and an inactive head.
    QCOMPARE(window.headImagePath(), QStringLiteral(":/images/default-face.png"));
    QVERIFY(!head->isActive());
    UserInfo::cleanup();
}

QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
