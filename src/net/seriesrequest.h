#pragma once

#include "restrequest.h"

#include <QList>

class CityInfo;

// The picture series, one per city; new records are appended to the caller's list.
class SeriesRequest : public RestRequest
{
    Q_OBJECT
public:
    explicit SeriesRequest(QObject* parent = nullptr);

    void setList(QList<CityInfo*>* list) { m_list = list; }

protected:
    void initPath() override;
    bool analyze(const QVariant& answer) override;

private:
    QList<CityInfo*>* m_list = nullptr;
};
