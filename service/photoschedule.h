#pragma once

#include <QList>
#include <QString>

#include <optional>

// One photo per minute of the day in every series. The client asks by "hh:mm" windows; a
// window whose end lies before its start runs through midnight.
class PhotoSchedule
{
public:
    static constexpr int kMinutesPerDay = 24 * 60;

    // "hh:mm" (hour 0-23, one or two digits; minute two digits) to minutes after midnight.
    static std::optional<int> parseMinute(const QString& text);
    static QString formatMinute(int minute);
    // "hhmm", as used in picture addresses.
    static QString compactMinute(int minute);
    static std::optional<int> parseCompactMinute(const QString& text);

    // Every minute from start to end inclusive, in the order the clock shows them.
    static QList<int> window(int start, int end);

    // Which of `count` women (and spots) a series shows at a minute; they take turns.
    static int pick(int minute, int count) { return count > 0 ? minute % count : 0; }

    // Photo ids stay unique across series: series * 10000 + hhmm.
    static qint64 photoId(int seriesId, int minute);
};
