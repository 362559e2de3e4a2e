#pragma once

#include "singlerequest.h"

#include <QString>

// The user's location as the web service sees it (sent with the application key only).
class GetLoactionAsyncRequest : public SingleRequest
{
    Q_OBJECT
public:
    explicit GetLoactionAsyncRequest(QObject* parent = nullptr);

    // The text of the last visit that succeeded; empty after a failed one.
    QString location() const { return m_location; }

protected:
    std::unique_ptr<Job> createJob() override;

private:
    QString m_location;
};
