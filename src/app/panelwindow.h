#pragma once

#include <QTranslator>
#include <QWidget>

class BigClock;
class Clock;
class QPixmap;
class TimeSource;

// The program's window for now: the photo clock panel in a plain frame, fed by the big
// clock, which is created hidden beside it and lives as long as the window.
class PanelWindow : public QWidget
{
    Q_OBJECT
public:
    // The big clock reads the time from `time` (the machine's clock when null).
    explicit PanelWindow(QWidget* parent = nullptr, TimeSource* time = nullptr);
    ~PanelWindow() override;

    Clock* clock() const { return m_clock; }
    // Created after the window's first show, or on first use.
    BigClock* bigClock();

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
    BigClock* m_bigClock = nullptr;
    TimeSource* m_time = nullptr;
    QTranslator m_translator;
};
