#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The tick's choice in the photo list: which entry is stale and goes, and which one
// belongs to the current minute and is shown. Free of widgets and time so that a table
// of cases covers it.
namespace PhotoPick {

// The entries to act on, as indexes into the list; -1 for none.
struct Choice
{
    int drop = -1; // the first stale entry: one goes per tick
    int show = -1; // the entry of the current minute, unless it is already the current one
};

// Minutes after midnight for "hh:mm" (or "h:mm"); -1 for anything else.
int minuteOfDay(const QString& hhmm);

// Where `hhmm` lies after the start of a request's window, in minutes, so that the minutes
// after midnight of a window that crosses the day's end come after those before it. -1
// when either text is not a time; without a window start the plain minute of the day.
int minutesIntoWindow(const QString& hhmm, const QString& windowStart);

// Walks the show times in list order against `now` ("hh:mm"): the first entry before now is
// stale, the first entry at now is shown unless it is `current` (then nothing is), later
// entries wait. The walk goes on past a stale entry, so the photo of a new minute shows in
// the same tick that drops the previous one. An entry that is not a time counts as stale.
Choice choose(const QStringList& showTimes, int current, const QString& now,
              const QString& windowStart);

// The series to show for the user's location text: the last series whose name the text
// contains, else the first series; -1 when there is none. `series` holds (id, name) pairs.
int seriesForLocation(const QList<QPair<int, QString>>& series, const QString& location);

} // namespace PhotoPick
