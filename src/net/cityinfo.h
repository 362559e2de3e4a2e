#pragma once

#include "entity.h"

#include <QString>

// One picture series: a city and the series id the photos are asked for by.
class CityInfo : public Entity
{
public:
    CityInfo() = default;
    CityInfo(const QString& city, int id);

    QString city() const { return m_city; }
    int id() const { return m_id; }

private:
    QString m_city;
    int m_id = 0;
};
