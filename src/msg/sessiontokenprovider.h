#pragma once

#include "connecttokenprovider.h"

class ConnectTokenAsyncRequest;

// The connect token from the web service for the session in UserInfo. The request runs on a
// worker thread; the answer comes back to this object's thread, which then updates the
// session's server address, port and token before it reports.
class SessionTokenProvider : public ConnectTokenProvider
{
    Q_OBJECT
public:
    explicit SessionTokenProvider(QObject* parent = nullptr);
    ~SessionTokenProvider() override;

    void requestToken() override;

private:
    void onFinished(int result);

    ConnectTokenAsyncRequest* m_request;
};
