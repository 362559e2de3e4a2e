#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// What a user feels of a flood: a short repeating timer on the GUI thread notes the longest
// gap between two of its ticks (a frozen window), and the process's resident memory is read
// before and after. Figures to print, never to compare with a time in a test.
class HostileWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 5;

    explicit HostileWatch(QObject* parent = nullptr);

    // Starts noting gaps afresh.
    void start();
    void stop();
    double longestGapMs() const { return m_longestNs / 1e6; }
    int ticks() const { return m_ticks; }

    // Resident memory now, in KiB, after handing freed heap back to the system, so that what
    // is counted is what the process still holds.
    static qint64 residentKb();
    // Whether freed memory stays with the process for a while on purpose (AddressSanitizer's
    // quarantine), which makes resident memory say nothing of what the program keeps.
    static bool memoryIsQuarantined();

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = -1;
    qint64 m_longestNs = 0;
    int m_ticks = 0;
};
