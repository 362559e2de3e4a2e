/*
 * Converts between minutes after midnight and the "hh:mm" and "hhmm" texts, lists the minutes of a
 * window and builds photo ids. parseCompactMinute reuses parseMinute for its range checks.
 */
#include "photoschedule.h"

#include <QRegularExpression>

std::optional<int> PhotoSchedule::parseMinute(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int hour = match.capturedView(1).toInt();
    const int minute = match.capturedView(2).toInt();
    // The pattern only limits the digit counts, so range errors such as "24:00" or "7:60" are
    // rejected here.
    if (hour > 23 || minute > 59)
        return std::nullopt;
    return hour * 60 + minute;
}

QString PhotoSchedule::formatMinute(int minute)
{
    return QStringLiteral("%1:%2")
        .arg(minute / 60, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

QString PhotoSchedule::compactMinute(int minute)
{
    return QStringLiteral("%1%2")
        .arg(minute / 60, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

std::optional<int> PhotoSchedule::parseCompactMinute(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{2})(\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return parseMinute(match.captured(1) + QLatin1Char(':') + match.captured(2));
}

QList<int> PhotoSchedule::window(int start, int end)
{
    QList<int> minutes;
    if (start < 0 || end < 0 || start >= kMinutesPerDay || end >= kMinutesPerDay)
        return minutes;
    // Adding a day before the modulo lets windows wrap past midnight. Start 1430 (23:50) and end
    // 10 (00:10) give (10 - 1430 + 1440) % 1440 + 1 = 21 minutes. A start equal to the end gives
    // one minute.
    const int count = (end - start + kMinutesPerDay) % kMinutesPerDay + 1;
    minutes.reserve(count);
    for (int i = 0; i < count; ++i)
        minutes.append((start + i) % kMinutesPerDay);
    return minutes;
}

qint64 PhotoSchedule::photoId(int seriesId, int minute)
{
    // Series 3 at minute 754 (12:34) gives 30000 + 1200 + 34 = 31234.
    return qint64(seriesId) * 10000 + (minute / 60) * 100 + minute % 60;
}
