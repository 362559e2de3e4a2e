#pragma once

#include <QTimer>
#include <QWidget>

class TimeSource;

namespace Ui {
class TimeWidget;
}

// The countdown in the corner of the big photo: seconds left until the photo changes at the
// next minute, by the server's clock. Shown as a quarter disc.
class TimeWidget : public QWidget
{
    Q_OBJECT
public:
    // Reads the time and the server offset from `time` (the machine's clock when null).
    explicit TimeWidget(QWidget* parent = nullptr, TimeSource* time = nullptr);
    ~TimeWidget() override;

    void setRunning(bool on);
    bool isRunning() const { return m_running; }
    QString text() const;

public Q_SLOTS:
    void timeoutSlot();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::TimeWidget* ui;
    TimeSource* m_time;
    QTimer m_timer;
    QSize m_maskSize;
    bool m_running = false;
};
