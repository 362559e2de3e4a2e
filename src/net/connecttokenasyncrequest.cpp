/*
 * Fetches the message server's address and token for ConnectTokenAsyncRequest as a job. run() asks
 * the request manager and keeps the answer inside the job. deliver() then copies it onto the owner
 * and clears the refusal flag, while fail() sets only that flag and leaves the owner's last host,
 * port and token as they were.
 */
#include "connecttokenasyncrequest.h"

#include "requestmanager.h"

class ConnectTokenJob : public SingleRequest::Job
{
public:
    explicit ConnectTokenJob(ConnectTokenAsyncRequest* owner)
        : m_owner(owner)
    {
    }

    bool run(RequestManager& manager) override
    {
        const bool ok = manager.getConnectToken(&m_host, &m_port, &m_token);
        const int status = manager.lastHttpStatus();
        // Refused only when the call failed with 401 or 403; a failure with any other status
        // counts as not reachable.
        m_refused = !ok && (status == 401 || status == 403);
        return ok;
    }

    // Called on the owner's thread, and only while the owner lives.
    void deliver() override
    {
        m_owner->m_host = m_host;
        m_owner->m_port = m_port;
        m_owner->m_token = m_token;
        m_owner->m_sessionRefused = false;
    }

    void fail() override { m_owner->m_sessionRefused = m_refused; }

private:
    ConnectTokenAsyncRequest* m_owner;
    QString m_host;
    int m_port = 0;
    QString m_token;
    bool m_refused = false;
};

ConnectTokenAsyncRequest::ConnectTokenAsyncRequest(QObject* parent)
    : SingleRequest(parent)
{
}

std::unique_ptr<SingleRequest::Job> ConnectTokenAsyncRequest::createJob()
{
    return std::make_unique<ConnectTokenJob>(this);
}
