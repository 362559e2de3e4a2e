/*
 * Reads the series answer as a JSON array of objects and appends one new CityInfo per element,
 * built from its "city" and "id", to the caller's list.
 */
#include "seriesrequest.h"

#include "cityinfo.h"

#include <QVariantList>
#include <QVariantMap>

SeriesRequest::SeriesRequest(QObject* parent)
    : RestRequest(parent)
{
}

void SeriesRequest::initPath()
{
    m_path = QStringLiteral("beauty/getSeries");
}

bool SeriesRequest::analyze(const QVariant& answer)
{
    // Without a list, the answer is accepted and dropped.
    if (!m_list)
        return true;
    const QVariantList items = answer.toList();
    for (const QVariant& item : items) {
        const QVariantMap map = item.toMap();
        m_list->append(new CityInfo(map.value(QStringLiteral("city")).toString(),
                                    map.value(QStringLiteral("id")).toInt()));
    }
    return true;
}
