#pragma once

#include <QDateTime>

// Where the clock code reads the time: the machine's clock in the program, a fake in tests,
// so that nothing waits for a real minute to turn. It also keeps the offset to the message
// server's clock, which every reader of the same source shares.
class TimeSource
{
public:
    virtual ~TimeSource();

    // This machine's local date and time.
    virtual QDateTime now() const = 0;

    // Server time minus local time, in seconds; 0 until the server has told its time.
    int timeSpan() const { return m_timeSpan; }
    void setTimeSpan(int seconds) { m_timeSpan = seconds; }
    // The local time moved by the offset: the minute the photos are scheduled by.
    QDateTime serverNow() const { return now().addSecs(m_timeSpan); }

    // The machine's clock, one for the whole program.
    static TimeSource* system();

private:
    int m_timeSpan = 0;
};
