#pragma once

#include "singlerequest.h"

#include <QString>

// The message server's address and a fresh token for it, asked for on a worker thread. The
// answer is kept here (not in the session record) and read in the visitFinished() slot.
class ConnectTokenAsyncRequest : public SingleRequest
{
    Q_OBJECT
public:
    explicit ConnectTokenAsyncRequest(QObject* parent = nullptr);

    // Valid after a visit that finished with VisitOk.
    QString host() const { return m_host; }
    int port() const { return m_port; }
    QString token() const { return m_token; }
    // After a failed visit: the web service answered and refused the session (401 or 403),
    // as opposed to not being reachable.
    bool sessionRefused() const { return m_sessionRefused; }

protected:
    std::unique_ptr<Job> createJob() override;

private:
    friend class ConnectTokenJob;

    QString m_host;
    int m_port = 0;
    QString m_token;
    bool m_sessionRefused = false;
};
