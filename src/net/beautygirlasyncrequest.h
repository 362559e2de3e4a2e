#pragma once

#include "singlerequest.h"

#include <QList>
#include <QString>

class BeautyGirlInfo;

// The photos of one series due between two "hh:mm" times, appended to the caller's list.
// The records arrive owned by the caller's thread.
class BeautyGirlAsyncRequest : public SingleRequest
{
    Q_OBJECT
public:
    explicit BeautyGirlAsyncRequest(QObject* parent = nullptr);

    void setParameters(int seriesId, const QString& start, const QString& end);
    void setlist(QList<BeautyGirlInfo*>* list) { m_list = list; }

protected:
    std::unique_ptr<Job> createJob() override;

private:
    int m_seriesId = -1;
    QString m_start;
    QString m_end;
    QList<BeautyGirlInfo*>* m_list = nullptr;
};
