#pragma once

#include "chatdocument.h"
#include "maskwidget.h"
#include "stchatmsginfo.h"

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
// It registers with the chat manager when shown and unregisters when closed.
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
    // Presence: 1 is online, anything else off-line.
    void setStatus(int status);

    FaceChoise* faceChoise() const { return m_faceChoise; }
    QList<QAbstractButton*> faceButtons() const { return m_buttons; }
    // The address of the conversation's history on the web site.
    QString historyUrl() const;

public Q_SLOTS:
    void sendMsgSlot();
    void historySlot();
    void ClickSlot(int id);
    void showFaceWidget();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildFaceButtons();
    void updatePrompt();
    void scrollToEnd();

    Ui::ChatWidget* m_ui;
    std::unique_ptr<ChatDocument> m_transcript;
    QButtonGroup* m_faceGroup;
    FaceChoise* m_faceChoise;
    QList<QAbstractButton*> m_buttons;
};
