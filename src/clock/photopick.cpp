/*
 * Pure functions behind the tick. Times are parsed into minutes of the day and shifted so that a
 * window crossing midnight stays in order, then walked to find the entry to drop and the entry to
 * show. Another helper matches a location text to a series name.
 */
#include "photopick.h"

namespace {
constexpr int kMinutesPerDay = 24 * 60;

int parseNumber(QStringView text, int maxDigits)
{
    // Limits the hour to two digits, so "123:00" is rejected before parsing.
    if (text.isEmpty() || text.size() > maxDigits)
        return -1;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}
} // namespace

int PhotoPick::minuteOfDay(const QString& hhmm)
{
    const qsizetype colon = hhmm.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return -1;
    const QStringView text(hhmm);
    const QStringView minutePart = text.mid(colon + 1);
    const int hour = parseNumber(text.left(colon), 2);
    // Minutes need exactly two digits: "7:05" parses to 425, while "7:5" gives -1.
    const int minute = minutePart.size() == 2 ? parseNumber(minutePart, 2) : -1;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return -1;
    return hour * 60 + minute;
}

int PhotoPick::minutesIntoWindow(const QString& hhmm, const QString& windowStart)
{
    const int minute = minuteOfDay(hhmm);
    if (minute < 0)
        return -1;
    if (windowStart.isEmpty())
        return minute;
    const int start = minuteOfDay(windowStart);
    if (start < 0)
        return -1;
    // With the window starting at 23:58, a time of 00:03 gives (3 - 1438 + 1440) % 1440 = 5.
    return (minute - start + kMinutesPerDay) % kMinutesPerDay;
}

PhotoPick::Choice PhotoPick::choose(const QStringList& showTimes, int current, const QString& now,
                                    const QString& windowStart)
{
    Choice choice;
    const int present = minutesIntoWindow(now, windowStart);
    for (int i = 0; i < showTimes.size(); ++i) {
        const int at = minutesIntoWindow(showTimes.at(i), windowStart);
        // When now does not parse, present is -1 and only entries that do not parse count as
        // stale.
        if (at < 0 || (present >= 0 && at < present)) {
            if (choice.drop < 0)
                choice.drop = i;
            continue;
        }
        if (at == present) {
            if (i != current)
                choice.show = i;
            // The walk stops at the first entry for the present minute; a later entry for the same
            // minute is never shown.
            break;
        }
    }
    return choice;
}

int PhotoPick::seriesForLocation(const QList<QPair<int, QString>>& series, const QString& location)
{
    if (series.isEmpty())
        return -1;
    int chosen = -1;
    for (const auto& [id, name] : series) {
        // Later matches overwrite earlier ones, so when the text contains two names, the later
        // series in the list wins.
        if (!location.isEmpty() && !name.isEmpty() && location.contains(name))
            chosen = id;
    }
    return chosen == -1 ? series.first().first : chosen;
}
