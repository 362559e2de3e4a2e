#pragma once

#include "restrequest.h"

class UserInfo;

// Asks for the message server's address and a fresh token for it.
class GetConnectTokenRequest : public RestRequest
{
    Q_OBJECT
public:
    explicit GetConnectTokenRequest(QObject* parent = nullptr);

    // Also written into this session record when one is given.
    void setUserInfo(UserInfo* user) { m_user = user; }

    QString host() const { return m_host; }
    int port() const { return m_port; }
    QString token() const { return m_token; }

protected:
    void initPath() override;
    bool analyze(const QVariant& answer) override;

private:
    UserInfo* m_user = nullptr;
    QString m_host;
    int m_port = 0;
    QString m_token;
};
