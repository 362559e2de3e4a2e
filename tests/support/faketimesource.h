#pragma once

#include "timesource.h"

// A clock that only moves when told to.
class FakeTimeSource : public TimeSource
{
public:
    explicit FakeTimeSource(const QDateTime& start = QDateTime());

    QDateTime now() const override { return m_now; }
    void setNow(const QDateTime& now) { m_now = now; }
    void advance(int seconds) { m_now = m_now.addSecs(seconds); }

private:
    QDateTime m_now;
};
