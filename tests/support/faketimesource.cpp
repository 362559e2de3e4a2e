/*
 * Starts the fake clock at `start`, or at now if `start` is invalid.
 */
#include "faketimesource.h"

FakeTimeSource::FakeTimeSource(const QDateTime& start)
    : m_now(start.isValid() ? start : QDateTime::currentDateTime())
{
}
