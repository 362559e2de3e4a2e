#pragma once

#include "chatdocument.h"
#include "maskwidget.h"
#include "stchatmsginfo.h"

#include <QHash>
#include <QList>

#include <memory>

class FaceChoise;
class QButtonGroup;
class QAbstractButton;

namespace Ui {
class ChatWidget;
}

// The window of one conversation: the exchanged messages under coloured headers, an input
// where emoticons are typed as their codes, sending with the button or Ctrl+Return, a warning
// while the contact is off-line and a link to the conversation's history on the web site.
// It asks to send by sendMsgSig() and says when it closed; the chat manager that made it
// answers, so the window itself knows nothing of the session.
class ChatWidget : public MaskWidget
{
    Q_OBJECT

public:
    static constexpr int kQuickIconSize = 24;
    static constexpr int kChooserIconSize = 32;
    // How far above the quick row the chooser opens.
    static constexpr int kChooserRise = 138;

    explicit ChatWidget(const PersonInfo& person, QWidget* parent = nullptr);
    ~ChatWidget() override;

    qint64 userId() const { return person().userId(); }

    // One received message, under the contact's nick name and its send time.
    void showMessage(const stChatMsgInfo& msg);
    // One message of ours: marked as not sent when `ticket` is 0; a later markNotSent() with
    // the same ticket marks it too (the server refused it).
    void showOwnMessage(const QString& body, int ticket);
    void markNotSent(int ticket);
    // Presence: 1 is online, anything else off-line.
    void setStatus(int status);
    // The session is over: the window and its chooser leave the screen at once (the manager
    // deletes it later).
    void endConversation();

    FaceChoise* faceChoise() const { return m_faceChoise; }
    QList<QAbstractButton*> faceButtons() const { return m_buttons; }
    // The address of the conversation's history on the web site.
    QString historyUrl() const;
    // Shows the next part of a long message, as a click on its link does (`href` is the
    // link's address). False when there is nothing more under it.
    bool showMore(const QString& href);

Q_SIGNALS:
    // The user sent `body`; the manager sends it and shows it with showOwnMessage().
    void sendMsgSig(const QString& body);
    void closedSig(qint64 userid);

public Q_SLOTS:
    void sendMsgSlot();
    void historySlot();
    void ClickSlot(int id);
    void showFaceWidget();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildFaceButtons();
    void updatePrompt();
    void scrollToEnd();
    // Keeps the input within what the server takes.
    void limitInput();

    Ui::ChatWidget* m_ui;
    std::unique_ptr<ChatDocument> m_transcript;
    QButtonGroup* m_faceGroup;
    FaceChoise* m_faceChoise;
    QList<QAbstractButton*> m_buttons;
    // Ticket of a message on its way out → its number in the transcript.
    QHash<int, int> m_sentMessages;
};
