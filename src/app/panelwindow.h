#pragma once

#include <QTranslator>
#include <QWidget>

class BigClock;
class Clock;
class PhotoEngine;
class QPixmap;
class TimeSource;

// The program's window: the clock panel in a plain frame. The photo engine and the big
// clock's window (hidden) are created beside it and live as long as it does; the panel
// shows the picture the big clock hands on.
class PanelWindow : public QWidget
{
    Q_OBJECT
public:
    // The big clock reads the time from `time` (the machine's clock when null).
    explicit PanelWindow(QWidget* parent = nullptr, TimeSource* time = nullptr);
    ~PanelWindow() override;

    Clock* clock() const { return m_clock; }
    // Both created after the window's first show, or on first use.
    BigClock* bigClock();
    PhotoEngine* engine();

Q_SIGNALS:
    void showbigclockSig(bool show);
    void closeSig();

public Q_SLOTS:
    // The picture stays the big clock's; the panel keeps a scaled copy.
    void setgirlpictureSlot(QPixmap* picture);
    void showbigclockSlot(bool show);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Clock* m_clock;
    PhotoEngine* m_engine = nullptr;
    BigClock* m_bigClock = nullptr;
    TimeSource* m_time = nullptr;
    QTranslator m_translator;
};
