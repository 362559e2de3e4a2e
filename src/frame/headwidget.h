#pragma once

#include <QPixmap>
#include <QWidget>

namespace Ui {
class HeadWidget;
}

// The head picture of a framed window: the contact's (or the signed-in user's own) face,
// in full colour while the person is online or signed in, greyed otherwise.
class HeadWidget : public QWidget
{
    Q_OBJECT

public:
    explicit HeadWidget(QWidget* parent = nullptr);
    ~HeadWidget() override;

    void setHead(const QPixmap& pixmap, bool active);

    const QPixmap& head() const { return m_head; }
    bool isActive() const { return m_active; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Ui::HeadWidget* m_ui;
    // The picture painted by the background widget, which keeps only a pointer to it.
    QPixmap m_head;
    bool m_active = true;
};
