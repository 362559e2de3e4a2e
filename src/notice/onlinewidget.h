#pragma once

#include "personinfo.h"

#include <QRect>
#include <QWidget>

#include <functional>

class QListWidgetItem;
class QPropertyAnimation;
class QTimer;

namespace Ui {
class OnlineWidget;
}

// "<nick> 上线了": slides up out of the bottom edge of the work area over 4 s, stays until
// 9 s after it was shown, slides back over 4 s and closes itself about 4 s after it began to
// hide. A click hides it at once and asks for a chat window with the contact.
class OnlineWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSlideMs = 4000;
    static constexpr int kShownMs = 9000;
    static constexpr int kClosingMs = 3000;
    static constexpr int kPhaseTickMs = 1000;

    explicit OnlineWidget(QWidget* parent = nullptr);
    ~OnlineWidget() override;

    // Keeps a copy of the contact; the caller's record may go before the reminder does.
    void setPerson(const PersonInfo* person);
    const PersonInfo& person() const { return m_person; }

    bool isHiding() const;
    QPropertyAnimation* animation() const { return m_animation; }

    // Several reminders stand above each other: index 0 on the work area's bottom edge, each
    // next one on top of the one before. Set before showing.
    void setStackIndex(int index);
    int stackIndex() const { return m_stackIndex; }

    // The zero-height strip on the work area's bottom edge (raised by the windows stacked
    // below) and the full window standing on it, 2 pixels in from the right edge.
    QRect hiddenRect() const;
    QRect shownRect() const;

    // Milliseconds of a clock that only moves forward; tests pass their own.
    void setClock(std::function<qint64()> msecsNow);

Q_SIGNALS:
    // The reminder was clicked: the owner opens (or raises) the chat window.
    void openChatSig(qint64 userId, const QString& nickName);

public Q_SLOTS:
    void timeoutSlot();
    void clickSlot();
    void itemClickSlot(QListWidgetItem* item);
    void finishSlot();
    void on_closeButton_clicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void beginHiding();
    void slide(const QRect& from, const QRect& to);

    Ui::OnlineWidget* m_ui;
    QListWidgetItem* m_item;
    PersonInfo m_person;
    QPropertyAnimation* m_animation;
    QTimer* m_timer;
    std::function<qint64()> m_now;
    qint64 m_phaseStart = 0;
    QSize m_fullSize;
    bool m_started = false;
    bool m_chatAsked = false;
    int m_stackIndex = 0;
};
