/*
 * Runs one conversation window: the transcript view written through a ChatDocument, the input box,
 * the quick emoticon row and the chooser popup. Text typed in the box leaves as sendMsgSig and
 * comes back through showOwnMessage() with a ticket. m_sentMessages maps each positive ticket to
 * its transcript message number, which markNotSent() uses to mark it. Received messages come in
 * through showMessage(). Two event filters send a left click on a "more" link to the transcript,
 * and Ctrl+Enter in the box to sending. Presence changes update the stored person and the offline
 * prompt.
 */
#include "chatwidget.h"
#include "ui_chatwidget.h"

#include "desktop.h"
#include "displaytext.h"
#include "emoticons.h"
#include "facechoise.h"
#include "servicesettings.h"
#include "talklimits.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTime>
#include <QToolButton>

#include <algorithm>

namespace {

QToolButton* faceButton(int number, int iconSize, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(QIcon(Emoticons::picturePath(number)));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setAutoRaise(true);
    // Taking no focus, a click on an emoticon leaves the caret in the input box.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

ChatWidget::ChatWidget(const PersonInfo& person, QWidget* parent)
    : MaskWidget(parent, {}, Skin::Sheet::Chat)
    , m_ui(new Ui::ChatWidget)
{
    // The form fills the mask widget's content area, not the widget itself.
    m_ui->setupUi(contextWidget());
    // The transcript writes into the receive view's own document, and it must exist before any
    // message is shown.
    m_transcript = std::make_unique<ChatDocument>(m_ui->edt_receive->document());
    m_faceGroup = new QButtonGroup(this);
    // The chooser must exist before buildFaceButtons() puts pictures into it.
    m_faceChoise = new FaceChoise(this);
    setPerson(person);
    resize(480, 540);
    setMinimumSize(360, 420);

    buildFaceButtons();
    m_ui->edt_send->installEventFilter(this);
    // The link under a long message shows more of it.
    m_ui->edt_receive->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                               Qt::LinksAccessibleByMouse);
    // Mouse events land on the viewport, not on the text edit, so the filter is installed there.
    m_ui->edt_receive->viewport()->installEventFilter(this);
    m_ui->edt_send->setFocus();

    // idClicked passes the button id, which is the emoticon number.
    connect(m_faceGroup, &QButtonGroup::idClicked, this, &ChatWidget::ClickSlot);
    connect(m_ui->btn_send, &QPushButton::clicked, this, &ChatWidget::sendMsgSlot);
    connect(m_ui->btn_history, &QPushButton::clicked, this, &ChatWidget::historySlot);
    connect(m_ui->edt_send, &QTextEdit::textChanged, this, &ChatWidget::limitInput);

    updatePrompt();
    Desktop::centerWindow(this);
}

ChatWidget::~ChatWidget()
{
    delete m_ui;
}

void ChatWidget::buildFaceButtons()
{
    auto* row = qobject_cast<QHBoxLayout*>(m_ui->facewidget->layout());
    // Numbers start at 1: numbers 1 to kQuickCount go on the row, and the rest go into the chooser
    // grid.
    for (int i = 1; i <= Emoticons::kCount; ++i) {
        // The openers are extra buttons outside m_faceGroup, so a click opens the chooser instead
        // of inserting a code.
        if (i == Emoticons::kQuickCount + 1) {
            // The two openers of the chooser: its first picture and the small arrow.
            QToolButton* first = faceButton(i, kQuickIconSize, m_ui->facewidget);
            first->setObjectName(QStringLiteral("btn_moreface"));
            first->setToolTip(QStringLiteral("更多表情"));
            auto* arrow = new QPushButton(m_ui->facewidget);
            arrow->setObjectName(QStringLiteral("btn_facedown"));
            arrow->setProperty("module", QStringLiteral("facedownbutton"));
            arrow->setFocusPolicy(Qt::NoFocus);
            arrow->setToolTip(first->toolTip());
            row->addWidget(first);
            row->addWidget(arrow);
            connect(first, &QToolButton::clicked, this, &ChatWidget::showFaceWidget);
            connect(arrow, &QPushButton::clicked, this, &ChatWidget::showFaceWidget);
        }
        const bool quick = i <= Emoticons::kQuickCount;
        QToolButton* button = faceButton(i, quick ? kQuickIconSize : kChooserIconSize,
                                         quick ? m_ui->facewidget : nullptr);
        button->setToolTip(Emoticons::code(i));
        m_faceGroup->addButton(button, i);
        if (quick) {
            row->addWidget(button);
        } else {
            button->setProperty("module", QStringLiteral("face"));
            // The first chooser picture is cell 0, and cells fill row by row: in a grid of 10
            // columns, cell 12 sits at row 1, column 2.
            const int cell = i - Emoticons::kQuickCount - 1;
            m_faceChoise->addFace(button, cell / Emoticons::kChooserColumns,
                                  cell % Emoticons::kChooserColumns);
        }
        m_buttons.append(button);
    }
}

void ChatWidget::showMessage(const stChatMsgInfo& msg)
{
    // sendTime is divided by 1000, so it is read as milliseconds and shown in local time.
    const QString time =
        QDateTime::fromSecsSinceEpoch(msg.sendTime / 1000).toString(QStringLiteral("hh:mm:ss"));
    m_transcript->append(DisplayText::title(person().nickName()) + QStringLiteral("  ") + time,
                         ChatDocument::kPeerHeaderColor, msg.body);
    scrollToEnd();
}

void ChatWidget::setStatus(int status)
{
    PersonInfo updated = person();
    // Only status 1 counts as online; any other value shows the contact offline.
    updated.setOnline(status == 1);
    setPerson(updated);
    updatePrompt();
}

QString ChatWidget::historyUrl() const
{
    return QStringLiteral("%1%2").arg(ServiceSettings::current().siteUrl +
                                          QStringLiteral("/home/message/indetail/"),
                                      QString::number(userId()));
}

void ChatWidget::sendMsgSlot()
{
    const QString text = m_ui->edt_send->toPlainText();
    // An empty box sends nothing, but text of spaces alone is still sent.
    if (text.isEmpty())
        return;
    // Cleared before sending. With no listener, the text is still shown, with the unsent mark.
    m_ui->edt_send->clear();
    // Nobody to send it: it stays shown and says that it was not sent.
    if (!isSignalConnected(QMetaMethod::fromSignal(&ChatWidget::sendMsgSig)))
        showOwnMessage(text, 0);
    else
        Q_EMIT sendMsgSig(text);
}

void ChatWidget::showOwnMessage(const QString& body, int ticket)
{
    // The header carries the local time of showing, not a time from the server.
    const QString header = QStringLiteral("我  ") + QTime::currentTime().toString(Qt::TextDate);
    const int message =
        m_transcript->append(header, ChatDocument::kOwnHeaderColor, body, ticket == 0);
    // Only positive tickets are remembered; ticket 0 has already been shown as unsent by the
    // append above.
    if (ticket > 0)
        m_sentMessages.insert(ticket, message);
    scrollToEnd();
}

void ChatWidget::markNotSent(int ticket)
{
    const auto it = m_sentMessages.constFind(ticket);
    if (it == m_sentMessages.cend())
        return;
    // The entry is erased after use, so each ticket marks its message at most once.
    m_transcript->markUnsent(it.value());
    m_sentMessages.erase(it);
}

void ChatWidget::endConversation()
{
    m_faceChoise->hide();
    // hide() sends no close event, so closedSig is not emitted; closeAll() has already removed
    // this window.
    hide();
}

void ChatWidget::limitInput()
{
    QTextEdit* input = m_ui->edt_send;
    // One UTF-16 unit is at most three UTF-8 bytes, so for example 1000 units can never exceed a
    // 3000-byte limit.
    const QString text = input->toPlainText();
    // Most text is far under the limit: count bytes only when it might be over.
    if (text.size() * 3 <= TalkLimits::kMaxTalkBodyBytes ||
        text.toUtf8().size() <= TalkLimits::kMaxTalkBodyBytes)
        return;
    // Cutting the bytes at the limit can split a multibyte character, which then decodes to
    // replacement characters.
    QString kept = QString::fromUtf8(text.toUtf8().left(TalkLimits::kMaxTalkBodyBytes));
    // A character cut in half decodes as U+FFFD: drop it.
    while (!kept.isEmpty() && kept.back() == QChar::ReplacementCharacter && !text.startsWith(kept))
        kept.chop(1);
    // Blocked, so that setPlainText() does not run limitInput() again through textChanged.
    const QSignalBlocker quiet(input);
    input->setPlainText(kept);
    input->moveCursor(QTextCursor::End);
}

void ChatWidget::historySlot()
{
    Desktop::openUrl(historyUrl());
}

void ChatWidget::ClickSlot(int id)
{
    if (m_faceChoise->isVisible())
        m_faceChoise->hide();
    // The code goes in at the caret as plain text, after the focus returns to the box.
    m_ui->edt_send->setFocus();
    m_ui->edt_send->insertPlainText(Emoticons::code(id));
}

void ChatWidget::showFaceWidget()
{
    m_faceChoise->adjustSize();
    const QPoint row = m_ui->facewidget->mapToGlobal(QPoint(0, 0));
    // Standing on the quick row, however tall the grid is.
    const int rise = std::max(kChooserRise, m_faceChoise->height());
    m_faceChoise->move(row.x(), row.y() - rise);
    m_faceChoise->show();
    m_faceChoise->setFocus();
    m_faceChoise->activateWindow();
}

bool ChatWidget::showMore(const QString& href)
{
    return m_transcript->showMore(href);
}

bool ChatWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->edt_receive->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // anchorAt() gives an empty address away from links, and showMore() turns it down, so the
        // click goes on to the view and selection still works.
        if (mouse->button() == Qt::LeftButton &&
            showMore(m_ui->edt_receive->anchorAt(mouse->position().toPoint())))
            return true;
    }
    if (watched == m_ui->edt_send && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Plain Enter goes to the box as a newline; only Ctrl+Enter sends.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ControlModifier)) {
            sendMsgSlot();
            return true;
        }
    }
    return MaskWidget::eventFilter(watched, event);
}

void ChatWidget::closeEvent(QCloseEvent* event)
{
    m_faceChoise->hide();
    // Emitted before the base class handles the close, so the manager forgets this window even if
    // the close goes on to delete it.
    Q_EMIT closedSig(userId());
    MaskWidget::closeEvent(event);
}

void ChatWidget::paintEvent(QPaintEvent* event)
{
    MaskWidget::paintEvent(event);
    // updatePrompt() calls setVisible() only when the visibility differs, so repainting here does
    // not start a repaint loop.
    updatePrompt();
}

void ChatWidget::scrollToEnd()
{
    QScrollBar* bar = m_ui->edt_receive->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ChatWidget::updatePrompt()
{
    const bool offline = !person().isOnline();
    // isVisibleTo(this) reads the prompt's own flag relative to this window, so it holds while the
    // window itself is hidden.
    if (m_ui->promptwidget->isVisibleTo(this) != offline)
        m_ui->promptwidget->setVisible(offline);
}
