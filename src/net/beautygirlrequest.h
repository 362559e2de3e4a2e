#pragma once

#include "restrequest.h"

#include <QList>

class BeautyGirlInfo;

// The photos of one series between two times; new records are appended to the caller's list.
class BeautyGirlRequest : public RestRequest
{
    Q_OBJECT
public:
    explicit BeautyGirlRequest(QObject* parent = nullptr);

    void setParameters(int seriesId, const QString& start, const QString& end);
    void setList(QList<BeautyGirlInfo*>* list) { m_list = list; }

protected:
    void initPath() override;
    void initParams() override;
    bool analyze(const QVariant& answer) override;

private:
    int m_seriesId = 0;
    QString m_start;
    QString m_end;
    QList<BeautyGirlInfo*>* m_list = nullptr;
};
