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

    // Server time minus local time, in seconds; 0 until the server has told its time. 64 bits,
    // so that a server decades ahead does not wrap around.
    qint64 timeSpan() const { return m_timeSpan; }
    void setTimeSpan(qint64 seconds) { m_timeSpan = seconds; }
    // Takes the server's time (seconds since 1970) as the new offset from now(). A time before
    // 1970 or after the year 9999 is no clock's: it is ignored, the offset stays, and the
    // answer is false.
    bool setServerTime(qint64 serverSeconds);
    // The local time moved by the offset: the minute the photos are scheduled by.
    QDateTime serverNow() const { return now().addSecs(m_timeSpan); }

    // The machine's clock, one for the whole program.
    static TimeSource* system();

private:
    qint64 m_timeSpan = 0;
};
