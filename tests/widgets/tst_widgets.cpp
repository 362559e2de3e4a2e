/*
 * Drives the program's message box, framed dialog and window, click label, about box and user row
 * label through data-driven Qt Test slots. Each test builds a widget, feeds it synthetic mouse
 * events or answers a modal box from a whenMessageBoxShown callback, then checks sizes, visible
 * buttons, emitted signals, window position, mask or rendered pixels. Helpers build a string of an
 * exact pixel width, press a message box button and find where a colour was painted. Tests that
 * change the application style sheet put it back with a scope guard, so later tests run unstyled.
 */
#include "aboutwidget.h"
#include "clicklabel.h"
#include "modalcatcher.h"
#include "mouseinput.h"
#include "mylabel.h"
#include "mymessagebox.h"
#include "titledialog.h"
#include "titlewidget.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Builds a line exactly `width` pixels wide in the given font, from whatever glyph widths
// the installed fonts have. Empty when no combination of the pieces hits the width.
QString lineOfWidth(const QFontMetrics& metrics, int width)
{
    // Pieces run from a wide CJK glyph to narrow ASCII ones, so the search can reach a width
    // quickly and then fine-tune it by a pixel or two.
    const QStringList pieces = {QStringLiteral("中"), QStringLiteral("m"), QStringLiteral("a"),
                                QStringLiteral("e"),  QStringLiteral("i"), QStringLiteral("l"),
                                QStringLiteral(".")};
    // Caps the recursive calls: a width no combination can hit gives up and returns an empty
    // string instead of searching forever.
    int budget = 200000;
    QString line;
    // Depth-first search that only appends pieces at index `from` or later, so each combination is
    // tried in one order: "中m" is tried but "m中" never is.
    std::function<bool(int)> fill = [&](int from) {
        // The whole line is measured at each step rather than summing piece widths, so kerning and
        // shaping between neighbours count.
        const int current = metrics.horizontalAdvance(line);
        if (current == width)
            return true;
        // A line already wider than the target ends this branch; the budget is spent one call at a
        // time.
        if (current > width || --budget < 0)
            return false;
        for (int i = from; i < pieces.size(); ++i) {
            line += pieces.at(i);
            if (fill(i))
                return true;
            // Removes exactly the piece just added (its length in UTF-16 units) before trying the
            // next one.
            line.chop(pieces.at(i).size());
        }
        return false;
    };
    // Returns the first line found, or an empty string when the search fails or runs out of
    // budget.
    return fill(0) ? line : QString();
}

// Returns the first push button whose text equals `text` exactly, or nullptr; "close" never
// matches, since the close control is a tool button.
QPushButton* buttonWithText(MyMessageBox* box, const QString& text)
{
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Presses the button named by `action` ("确定", "取消") or, for "close", the title bar's close
// button. Whatever happens, the box is closed so that a failing test does not hang.
void answer(MyMessageBox* box, const QString& action)
{
    QAbstractButton* target = buttonWithText(box, action);
    // The text search found nothing for "close", so the title bar's close button is used instead.
    if (action == QLatin1String("close"))
        target = box->findChild<QToolButton*>(QStringLiteral("closeButton"));
    // A missing or hidden target is not clicked, and the fallback below closes the box instead.
    if (target && target->isVisible())
        QTest::mouseClick(target, Qt::LeftButton);
    if (box->isVisible()) {
        qWarning("answer->box still open after %s", qPrintable(action));
        // -1 is neither Accepted (1) nor Rejected (0), so the modal call returns and a test that
        // expects either result fails instead of hanging.
        box->done(-1);
    }
}

} // namespace

// Qt Test runs the private slots in declaration order and feeds each test the rows of the `_data`
// slot with the same name, one run per row.
class TestWidgets : public QObject
{
    Q_OBJECT

private slots:
    void messageBoxWidth_data();
    void messageBoxWidth();
    void question_data();
    void question();
    void notice_data();
    void notice();
    void titleButtons_data();
    void titleButtons();
    void doubleClick_data();
    void doubleClick();
    void drag();
    void maskFollowsSize();
    void clickLabel_data();
    void clickLabel();
    void clickLabelTellsApart();
    void aboutWidget();
    void titleWidget();
    void myLabel_data();
    void myLabel();
    void myLabelUnderSkin_data();
    void myLabelUnderSkin();
};

void TestWidgets::messageBoxWidth_data()
{
    QTest::addColumn<QList<int>>("lineWidths");
    QTest::addColumn<QString>("skin");
    QTest::addColumn<int>("expectedWidth");

    // The rows fix the rule: the box stays 300 wide while its longest line is at most 400 px, then
    // grows to longest line + 100, e.g. 401 gives 501 and 450 gives 550.
    QTest::newRow("short line keeps 300") << QList<int>{200} << QString() << 300;
    QTest::newRow("400 is not wider than 400") << QList<int>{400} << QString() << 300;
    QTest::newRow("401 widens") << QList<int>{401} << QString() << 501;
    QTest::newRow("450 widens to 550") << QList<int>{450} << QString() << 550;
    QTest::newRow("widest of several lines") << QList<int>{120, 450, 300} << QString() << 550;
    // Two 390 px lines stay at 300, so lines are measured one by one and never added together.
    QTest::newRow("lines measured apart") << QList<int>{390, 390} << QString() << 300;
    // The skin's font reaches the label only when it is polished, usually at the first show.
    QTest::newRow("measured in the skin's font")
        << QList<int>{450} << QStringLiteral("MyMessageBox #messageLabel { font-size: 20pt; }")
        << 550;
}

void TestWidgets::messageBoxWidth()
{
    QFETCH(QList<int>, lineWidths);
    QFETCH(QString, skin);
    QFETCH(int, expectedWidth);

    qApp->setStyleSheet(skin);
    // Clears the sheet even when a QCOMPARE below returns early, so the 20pt rule cannot leak into
    // later rows or tests.
    auto resetSkin = qScopeGuard([] { qApp->setStyleSheet(QString()); });

    // Lines are built in the font a polished box shows; the box under test is fresh.
    QStringList lines;
    {
        // The probe only supplies the polished font and is destroyed before the measured box is
        // built, so that box has not yet been polished or shown.
        MyMessageBox probe;
        auto* label = probe.findChild<QLabel*>(QStringLiteral("messageLabel"));
        // Applies the sheet's font-size rule now; without it the metrics would be those of the
        // default font and the skin row's lines would have the wrong width.
        label->ensurePolished();
        const QFontMetrics metrics(label->font());
        for (int width : lineWidths) {
            const QString line = lineOfWidth(metrics, width);
            // An empty result means the installed fonts cannot make that width; the failure
            // message names the width.
            QVERIFY2(!line.isEmpty(), qPrintable(QStringLiteral("no line of %1 px").arg(width)));
            lines << line;
        }
    }

    MyMessageBox box;
    box.setText(lines.join(QLatin1Char('\n')));
    QCOMPARE(box.findChild<QLabel*>(QStringLiteral("messageLabel"))->text(),
             lines.join(QLatin1Char('\n')));
    QCOMPARE(box.width(), expectedWidth);
    // The height stays 150 for one line and for three lines alike.
    QCOMPARE(box.height(), 150);
}

void TestWidgets::question_data()
{
    QTest::addColumn<QString>("action");
    // Only the OK text yields true; both cancel and closing from the title bar yield false.
    QTest::addColumn<bool>("expected");

    QTest::newRow("ok") << QStringLiteral("确定") << true;
    QTest::newRow("cancel") << QStringLiteral("取消") << false;
    QTest::newRow("title bar close") << QStringLiteral("close") << false;
}

void TestWidgets::question()
{
    QFETCH(QString, action);
    QFETCH(bool, expected);

    QStringList buttons;
    QString shownTitle;
    bool onTop = false;
    QImage shownIcon;
    // The callback writes the captured locals while the modal box is open, then answers it; they
    // are compared only after question() has returned.
    whenMessageBoxShown([&](MyMessageBox* box) {
        for (QPushButton* button : box->findChildren<QPushButton*>())
            buttons << button->text();
        shownIcon = box->findChild<QLabel*>(QStringLiteral("pixmapLabel"))->pixmap().toImage();
        shownTitle = box->findChild<QLabel*>(QStringLiteral("titleLabel"))->text();
        // A non-zero flag bit converts to true.
        onTop = box->windowFlags() & Qt::WindowStaysOnTopHint;
        answer(box, action);
    });

    QCOMPARE(
        MyMessageBox::question(nullptr, QStringLiteral("系统提示"), QStringLiteral("确定退出吗？")),
        expected);
    // Sorting makes the check independent of layout order; 取 (U+53D6) sorts before 确 (U+786E).
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
    QCOMPARE(shownTitle, QStringLiteral("系统提示"));
    QVERIFY(onTop);
    const QString icon = QStringLiteral(":/images/attention-ask.png");
    // Checked apart from the pixel comparison, so a missing resource is reported as such rather
    // than as a wrong icon.
    QVERIFY2(QFile::exists(icon), qPrintable(icon + QStringLiteral(" is not built in")));
    QCOMPARE(shownIcon, QPixmap(icon).toImage());
}

void TestWidgets::notice_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");

    // Each kind has its own icon; the loop adds an "ok" row expecting Accepted and a "closed" row
    // expecting Rejected for every kind.
    const struct
    {
        const char* kind;
        const char* icon;
    } kinds[] = {{"information", ":/images/attention-ok.png"},
                 {"error", ":/images/attention-mistake.png"},
                 {"warning", ":/images/attention-warn.png"}};
    for (const auto& kind : kinds) {
        QTest::addRow("%s ok", kind.kind)
            << kind.kind << kind.icon << QStringLiteral("确定") << int(QDialog::Accepted);
        QTest::addRow("%s closed", kind.kind)
            << kind.kind << kind.icon << QStringLiteral("close") << int(QDialog::Rejected);
    }
}

void TestWidgets::notice()
{
    QFETCH(QString, kind);
    QFETCH(QString, icon);
    QFETCH(QString, action);
    QFETCH(int, expected);

    QStringList buttons;
    QImage shownIcon;
    QString shownText;
    whenMessageBoxShown([&](MyMessageBox* box) {
        for (QPushButton* button : box->findChildren<QPushButton*>())
            buttons << button->text();
        shownIcon = box->findChild<QLabel*>(QStringLiteral("pixmapLabel"))->pixmap().toImage();
        shownText = box->findChild<QLabel*>(QStringLiteral("messageLabel"))->text();
        answer(box, action);
    });

    const QString title = QStringLiteral("系统提示");
    const QString text = QStringLiteral("密码错误");
    // Starts at -2, which is neither Accepted, Rejected nor the -1 the answer helper forces.
    int result = -2;
    // Any kind other than "information" or "error" goes to warning().
    if (kind == QLatin1String("information"))
        result = MyMessageBox::information(nullptr, title, text);
    else if (kind == QLatin1String("error"))
        result = MyMessageBox::error(nullptr, title, text);
    else
        result = MyMessageBox::warning(nullptr, title, text);

    QCOMPARE(result, expected);
    // Notices show one OK button only.
    QCOMPARE(buttons, QStringList{QStringLiteral("确定")});
    QCOMPARE(shownText, text);
    QVERIFY2(QFile::exists(icon), qPrintable(icon + QStringLiteral(" is not built in")));
    // A box showing no picture fails here, before the pixel comparison.
    QVERIFY(!shownIcon.isNull());
    QCOMPARE(shownIcon, QPixmap(icon).toImage());
}

void TestWidgets::titleButtons_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("maximize");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("max");
    QTest::addColumn<bool>("normal");
    QTest::addColumn<bool>("min");

    // From the rows: bit 1 shows close, bit 2 max, bit 4 min; a maximized dialog shows the normal
    // button in place of max, and neither when the max bit is off.
    QTest::newRow("none") << 0 << false << false << false << false << false;
    QTest::newRow("close") << 1 << false << true << false << false << false;
    QTest::newRow("max") << 2 << false << false << true << false << false;
    QTest::newRow("min") << 4 << false << false << false << false << true;
    QTest::newRow("all") << 7 << false << true << true << false << true;
    QTest::newRow("all, maximized") << 7 << true << true << false << true << true;
    QTest::newRow("close and min, maximized") << 5 << true << true << false << false << true;
}

void TestWidgets::titleButtons()
{
    QFETCH(int, bits);
    QFETCH(bool, maximize);
    QFETCH(bool, close);
    QFETCH(bool, max);
    QFETCH(bool, normal);
    QFETCH(bool, min);

    TitleDialog dialog;
    // A new dialog shows only the close button.
    QCOMPARE(dialog.titleButtons(), 1);
    dialog.setTitleButtons(bits);
    // Shown first: children of a hidden window report isVisible() false whatever their own state.
    dialog.show();
    if (maximize) {
        // Toggles the state; from the normal state this maximizes the dialog.
        dialog.showMaximizedOrNormal();
        QVERIFY(dialog.isMaximized());
    }

    auto visible = [&](const char* name) {
        return dialog.findChild<QToolButton*>(QLatin1String(name))->isVisible();
    };
    QCOMPARE(visible("closeButton"), close);
    QCOMPARE(visible("maxButton"), max);
    QCOMPARE(visible("normalButton"), normal);
    QCOMPARE(visible("minButton"), min);
}

void TestWidgets::doubleClick_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("toggles");

    // Only the title label toggles, and only when the max bit (2) is set; buttons and the content
    // area never do.
    QTest::newRow("title bar, max bit") << 2 << QStringLiteral("titleLabel") << true;
    QTest::newRow("title bar, all bits") << 7 << QStringLiteral("titleLabel") << true;
    QTest::newRow("title bar, close only") << 1 << QStringLiteral("titleLabel") << false;
    QTest::newRow("title bar, close and min") << 5 << QStringLiteral("titleLabel") << false;
    QTest::newRow("max button") << 7 << QStringLiteral("maxButton") << false;
    QTest::newRow("close button") << 7 << QStringLiteral("closeButton") << false;
    QTest::newRow("min button") << 7 << QStringLiteral("minButton") << false;
    QTest::newRow("content area") << 7 << QStringLiteral("contextWidget") << false;
}

void TestWidgets::doubleClick()
{
    QFETCH(int, bits);
    QFETCH(QString, target);
    QFETCH(bool, toggles);

    TitleDialog dialog;
    dialog.setTitle(QStringLiteral("选项"));
    dialog.setTitleButtons(bits);
    dialog.resize(400, 300);
    dialog.show();
    QVERIFY(!dialog.isMaximized());

    auto* child = dialog.findChild<QWidget*>(target);
    QVERIFY(child && child->isVisible());
    // Sent to the dialog itself, as a double-click that the child lets through would arrive.
    const QPoint pos = MouseInput::centerOf(child, &dialog);
    // Because the event is delivered to the dialog, only its position tells which part of the
    // dialog was hit.
    QTest::mouseDClick(&dialog, Qt::LeftButton, Qt::NoModifier, pos);
    QCOMPARE(dialog.isMaximized(), toggles);

    if (toggles) {
        // The target is found and centred again, since maximizing moves it.
        QTest::mouseDClick(&dialog, Qt::LeftButton, Qt::NoModifier,
                           MouseInput::centerOf(dialog.findChild<QWidget*>(target), &dialog));
        QVERIFY(!dialog.isMaximized());
        // Restoring does not leave the window above the top of the screen.
        QVERIFY(dialog.y() >= 0);
    }
}

void TestWidgets::drag()
{
    TitleDialog dialog;
    dialog.setTitle(QStringLiteral("选项"));
    dialog.resize(400, 300);
    dialog.move(100, 100);
    dialog.show();
    // Waits, since the window system may place the window after show() returns.
    QTRY_COMPARE(dialog.pos(), QPoint(100, 100));

    auto* bar = dialog.findChild<QWidget*>(QStringLiteral("titleWidget"));
    const QPoint grip = MouseInput::centerOf(bar, &dialog);
    const QPoint start = dialog.mapToGlobal(grip);
    MouseInput::send(&dialog, QEvent::MouseButtonPress, grip, start, Qt::LeftButton,
                     Qt::LeftButton);
    // A press at `start` and a move to start + (40, 30) must move the window by the same offset:
    // (100, 100) becomes (140, 130).
    MouseInput::send(&dialog, QEvent::MouseMove, grip, start + QPoint(40, 30), Qt::NoButton,
                     Qt::LeftButton);
    QTRY_COMPARE(dialog.pos(), QPoint(140, 130));
    MouseInput::send(&dialog, QEvent::MouseButtonRelease, grip, start + QPoint(40, 30),
                     Qt::LeftButton, Qt::NoButton);

    // After the release, and from a press below the title bar, moves leave it in place.
    MouseInput::send(&dialog, QEvent::MouseMove, grip, start + QPoint(90, 90), Qt::NoButton,
                     Qt::LeftButton);
    const QPoint body =
        MouseInput::centerOf(dialog.findChild<QWidget*>(QStringLiteral("contextWidget")), &dialog);
    MouseInput::send(&dialog, QEvent::MouseButtonPress, body, dialog.mapToGlobal(body),
                     Qt::LeftButton, Qt::LeftButton);
    MouseInput::send(&dialog, QEvent::MouseMove, body, dialog.mapToGlobal(body) + QPoint(50, 50),
                     Qt::NoButton, Qt::LeftButton);
    // Lets any move be handled, then compares once: a QTRY could not wait for a change that must
    // not come.
    QCoreApplication::processEvents();
    QCOMPARE(dialog.pos(), QPoint(140, 130));
}

void TestWidgets::maskFollowsSize()
{
    TitleDialog dialog;
    dialog.resize(300, 150);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The mask is set only once the window is exposed, hence the wait.
    QTRY_VERIFY(!dialog.mask().isEmpty());
    QCOMPARE(dialog.mask().boundingRect(), QRect(0, 0, 300, 150));
    QVERIFY(dialog.mask().contains(QPoint(150, 75)));
    // The whole rectangle bounds the mask, yet the corner pixel is cut away.
    QVERIFY(!dialog.mask().contains(QPoint(0, 0)));

    dialog.resize(500, 200);
    QTRY_COMPARE(dialog.mask().boundingRect(), QRect(0, 0, 500, 200));
    // After the resize the mask is rebuilt at the new size and still cuts the bottom-right corner.
    QVERIFY(!dialog.mask().contains(QPoint(499, 199)));
}

void TestWidgets::clickLabel_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    // Every button counts, not only the left one.
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

void TestWidgets::clickLabel()
{
    QFETCH(Qt::MouseButton, button);

    ClickLabel label;
    QVERIFY(label.text().isEmpty());
    label.setText(QStringLiteral("注册账户"));
    label.show();
    QSignalSpy spy(&label, &ClickLabel::clickSig);

    QTest::mousePress(&label, button);
    // A press alone emits nothing: the click is reported on release.
    QCOMPARE(spy.count(), 0);
    // Released outside the label: still a click.
    QTest::mouseRelease(&label, button, Qt::NoModifier, QPoint(-20, -20));
    QCOMPARE(spy.count(), 1);
    // The signal's argument is the label that was clicked.
    QCOMPARE(spy.at(0).at(0).value<ClickLabel*>(), &label);
}

void TestWidgets::clickLabelTellsApart()
{
    QWidget form;
    auto* reg = new ClickLabel(&form);
    auto* forgot = new ClickLabel(&form);
    // With a parent the label is a plain child, not a window of its own.
    QCOMPARE(reg->windowFlags() & Qt::Window, Qt::WindowFlags());
    QList<ClickLabel*> clicked;
    for (ClickLabel* label : {reg, forgot})
        connect(label, &ClickLabel::clickSig, this, [&](ClickLabel* l) { clicked << l; });
    form.show();

    QTest::mouseClick(forgot, Qt::LeftButton);
    QTest::mouseClick(reg, Qt::LeftButton);
    // The order follows the clicks, and each label reports itself rather than the other.
    QCOMPARE(clicked, (QList<ClickLabel*>{forgot, reg}));
}

void TestWidgets::aboutWidget()
{
    // The default version source reads the application version.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    AboutWidget about;
    auto* version = about.findChild<QLabel*>(QStringLiteral("lbl_version"));
    QVERIFY(version);

    QCOMPARE(about.windowTitle(), QStringLiteral("关于"));
    QCOMPARE(about.findChild<QLabel*>(QStringLiteral("titleLabel"))->text(),
             QStringLiteral("关于"));
    QVERIFY(about.isModal());

    about.show();
    // The text is formed when the box is shown.
    QCOMPARE(version->text(), QStringLiteral("版本号：1.2.3"));
    QVERIFY(about.findChild<QToolButton*>(QStringLiteral("closeButton"))->isVisible());
    for (const char* name : {"maxButton", "normalButton", "minButton"})
        QVERIFY(!about.findChild<QToolButton*>(QLatin1String(name))->isVisible());

    QTest::mouseClick(about.findChild<QPushButton*>(QStringLiteral("btn_ok")), Qt::LeftButton);
    // OK hides the box.
    QVERIFY(!about.isVisible());

    // The version is read again at every show.
    AboutWidget::setVersionProvider([] { return QStringLiteral("2.0.10"); });
    about.show();
    QCOMPARE(version->text(), QStringLiteral("版本号：2.0.10"));
    // Restores a provider that reads the application version, so later uses in this process see
    // the usual text.
    AboutWidget::setVersionProvider([] { return QCoreApplication::applicationVersion(); });
}

void TestWidgets::titleWidget()
{
    // The frame of windows that are not dialogs: all buttons at first, applied at once.
    TitleWidget window;
    // Starts with all three buttons (7), unlike TitleDialog's close-only default.
    QCOMPARE(window.titleButtons(), 7);
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!window.isModal());
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("titleLabel"))->text(),
             QStringLiteral("信息提示"));
    window.resize(300, 200);
    window.move(100, 100);
    window.show();
    QTRY_COMPARE(window.pos(), QPoint(100, 100));
    auto visible = [&](const char* name) {
        return window.findChild<QToolButton*>(QLatin1String(name))->isVisible();
    };
    QVERIFY(visible("minButton") && visible("maxButton") && visible("closeButton"));
    // Applied at once while the window is shown, with no second show.
    window.setTitleButtons(TitleFrame::CloseButton | TitleFrame::MinButton);
    QVERIFY(visible("minButton") && !visible("maxButton") && visible("closeButton"));

    // Dragged by its title bar only.
    const QPoint body = MouseInput::centerOf(window.contextWidget(), &window);
    MouseInput::send(&window, QEvent::MouseButtonPress, body, window.mapToGlobal(body),
                     Qt::LeftButton, Qt::LeftButton);
    MouseInput::send(&window, QEvent::MouseMove, body, window.mapToGlobal(body) + QPoint(30, 30),
                     Qt::NoButton, Qt::LeftButton);
    MouseInput::send(&window, QEvent::MouseButtonRelease, body, window.mapToGlobal(body),
                     Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
    // A press and move on the content area leave the window where it was.
    QCOMPARE(window.pos(), QPoint(100, 100));
    const QPoint grip =
        MouseInput::centerOf(window.findChild<QWidget*>(QStringLiteral("titleLabel")), &window);
    const QPoint start = window.mapToGlobal(grip);
    MouseInput::send(&window, QEvent::MouseButtonPress, grip, start, Qt::LeftButton,
                     Qt::LeftButton);
    MouseInput::send(&window, QEvent::MouseMove, grip, start + QPoint(30, 20), Qt::NoButton,
                     Qt::LeftButton);
    // Dragging the title label by (30, 20) moves (100, 100) to (130, 120).
    QTRY_COMPARE(window.pos(), QPoint(130, 120));

    // Rounded: the corners are cut away.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The mask appears only after exposure; the corner is outside it, the middle inside.
    QTRY_VERIFY(!window.mask().isEmpty());
    QVERIFY(!window.mask().contains(QPoint(0, 0)));
    QVERIFY(window.mask().contains(QPoint(150, 100)));
}

void TestWidgets::myLabel_data()
{
    QTest::addColumn<int>("gender");
    QTest::addColumn<QString>("picture");
    QTest::newRow("boy") << 1 << QStringLiteral(":/images/boy.png");
    QTest::newRow("girl") << 2 << QStringLiteral(":/images/girl.png");
    // Any gender other than 1 or 2, including 7, gets no picture.
    QTest::newRow("unknown") << 0 << QString();
    QTest::newRow("out of range") << 7 << QString();
}

void TestWidgets::myLabel()
{
    QFETCH(int, gender);
    QFETCH(QString, picture);

    // A tag-like nickname must be shown as written: the shown name equals it and its place is at
    // least as wide as its plain text.
    const QString nick = QStringLiteral("<img src=x>小红");
    MyLabel label(nick, gender, QStringLiteral("上线了"));
    label.resize(200, 54);
    QCOMPARE(label.shownNickName(), nick);
    QVERIFY(label.nickNameRect().width() >= label.fontMetrics().horizontalAdvance(nick));
    QCOMPARE(label.shownInfo(), QStringLiteral("上线了"));
    if (picture.isEmpty()) {
        QVERIFY(label.genderPicture().isNull());
    } else {
        QVERIFY(QFile::exists(picture));
        QCOMPARE(label.genderPicture().toImage(), QPixmap(picture).toImage());
    }

    // Moves report the label, a release is a click; a copy carries the same three values.
    label.show();
    QSignalSpy focus(&label, &MyLabel::focusInMylabelSig);
    QSignalSpy click(&label, &MyLabel::clickSig);
    // Over the name: the row is what the pointer is over.
    const QPoint over = label.nickNameRect().center();
    // The point lies on the label itself, not on a child, so the label receives the move.
    QCOMPARE(label.childAt(over), nullptr);
    // A move with no buttons held emits the focus signal once, carrying the label.
    MouseInput::send(&label, QEvent::MouseMove, over, label.mapToGlobal(over), Qt::NoButton,
                     Qt::NoButton);
    QCOMPARE(focus.count(), 1);
    QCOMPARE(focus.last().at(0).value<MyLabel*>(), &label);
    QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, over);
    QCOMPARE(click.count(), 1);

    // copy() returns a new label that the caller owns; the unique_ptr deletes it.
    std::unique_ptr<MyLabel> copy(label.copy());
    QCOMPARE(copy->nickName(), nick);
    QCOMPARE(copy->gender(), gender);
    QCOMPARE(copy->info(), QStringLiteral("上线了"));
}

namespace {
// The area a colour is painted over, or an empty rectangle.
QRect paintedArea(const QImage& image, const QColor& color)
{
    // Grows a bounding rectangle: a default empty QRect united with the first matching pixel
    // becomes that 1x1 pixel.
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Exact colour match only, so anti-aliased edge pixels of other shades are not
            // counted.
            if (image.pixelColor(x, y) == color)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}
} // namespace

void TestWidgets::myLabelUnderSkin_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<int>("gender");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("leftMargin");
    QTest::addColumn<bool>("cut");

    // Forty copies of one character and a different last one, so a cut name loses its last
    // character and ends in "…".
    const QString longName = QString(40, QChar(0x540D)) + QStringLiteral("尾");
    const QString longStatus =
        QStringLiteral("今天天气很好，我们一起去公园散步吧，然后去吃饭看电影好不好");
    QTest::newRow("list row, long CJK")
        << longName << 2 << longStatus << QSize(250, 54) << 0 << true;
    QTest::newRow("list row, short")
        << QStringLiteral("小明") << 1 << QStringLiteral("上线了") << QSize(250, 54) << 0 << false;
    // A reminder's row keeps its text clear of the face beside it.
    QTest::newRow("reminder row") << QStringLiteral("小明同学") << 1 << QStringLiteral("上线了")
                                  << QSize(260, 48) << 44 << false;
    // U+202E reverses text direction and the info also holds a newline; both must be removed from
    // what is shown.
    QTest::newRow("direction override")
        << QStringLiteral("\u202E") + longName << 0 << QStringLiteral("a\u202Eb\nc")
        << QSize(200, 54) << 0 << true;
}

void TestWidgets::myLabelUnderSkin()
{
    QFETCH(QString, nick);
    QFETCH(int, gender);
    QFETCH(QString, info);
    QFETCH(QSize, size);
    QFETCH(int, leftMargin);
    QFETCH(bool, cut);

    QFile skin(QStringLiteral(":/images/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    const QString before = qApp->styleSheet();
    // Restores whatever sheet was set before; the guard exists before the skin is applied, so a
    // failing check still restores it.
    const auto restore = qScopeGuard([&before] { qApp->setStyleSheet(before); });
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));

    QWidget host;
    host.resize(size);
    auto* label = new MyLabel(nick, gender, info, &host);
    // Set before the geometry; the left margin shifts all text to the right by that many pixels.
    label->setContentsMargins(leftMargin, 0, 0, 0);
    label->setGeometry(host.rect());
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // The skin's font, as the row's labels had it.
    QCOMPARE(label->font().family(), QStringLiteral("Noto Sans CJK SC"));

    // The places of the old layout: a 6 pixel margin, the picture 3 pixels after the name,
    // the second line 1 pixel below the first and down to the margin.
    const QRect name = label->nickNameRect();
    const QRect picture = label->genderRect();
    const QRect second = label->infoRect();
    // For the reminder row, margin 44 puts the name at (50, 6), and the second line ends at 48 - 7
    // = 41 and 260 - 7 = 253.
    QCOMPARE(name.topLeft(), QPoint(leftMargin + 6, 6));
    // QRect::right() is left + width - 1, so +4 leaves a 3 pixel gap; +2 below leaves 1 pixel
    // likewise.
    QCOMPARE(picture.left(), name.right() + 4);
    QCOMPARE(picture.top(), name.top());
    QCOMPARE(second.left(), name.left());
    QCOMPARE(second.top(), name.bottom() + 2);
    QCOMPARE(second.bottom(), size.height() - 7);
    QCOMPARE(second.right(), size.width() - 7);
    // Each place is at least one line of the font high, so text is not clipped vertically.
    QVERIFY(name.height() >= label->fontMetrics().height());
    QVERIFY(second.height() >= label->fontMetrics().height());

    // Cleaned, and cut with "…" to its place when too long.
    for (const QString& shown : {label->shownNickName(), label->shownInfo()}) {
        // Both shown texts have the direction override and newlines removed.
        QVERIFY(!shown.contains(QChar(0x202E)));
        QVERIFY(!shown.contains(QLatin1Char('\n')));
    }
    // "…" (U+2026) ends the shown name exactly when the row expects it cut.
    QCOMPARE(label->shownNickName().endsWith(QChar(0x2026)), cut);
    QVERIFY(label->fontMetrics().horizontalAdvance(label->shownNickName()) <= name.width());
    QVERIFY(label->fontMetrics().horizontalAdvance(label->shownInfo()) <= second.width());

    // Painted on a white row: the name in the brand's rose, the second line in grey, each
    // inside its own place; the picture in its place, nothing without one.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Rendered without the window background flag, so only what the label itself paints lands on
    // the white fill.
    label->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Exact colours make the areas those of the name and the second line alone.
    const QRect rose = paintedArea(image, QColor(255, 0, 88));
    QVERIFY(!rose.isEmpty());
    QVERIFY(name.contains(rose));
    // A long name reaches the end of its place; a short one stops at its own width.
    if (cut)
        QVERIFY(rose.right() >=
                name.right() - 2 * label->fontMetrics().horizontalAdvance(QChar(0x2026)));
    else
        QVERIFY(rose.width() <= label->fontMetrics().horizontalAdvance(label->shownNickName()));
    const QRect grey = paintedArea(image, QColor(0x6B, 0x75, 0x88));
    QVERIFY(!grey.isEmpty());
    QVERIFY(second.contains(grey));

    QImage blank(picture.size(), QImage::Format_ARGB32);
    blank.fill(Qt::white);
    // The picture's place differs from plain white exactly when the label has a gender picture.
    QCOMPARE(image.copy(picture) != blank, !label->genderPicture().isNull());
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
