/*
 * Stores the city name and series id as given.
 */
#include "cityinfo.h"

CityInfo::CityInfo(const QString& city, int id)
    : m_city(city)
    , m_id(id)
{
}
