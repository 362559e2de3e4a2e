#pragma once

#include "restrequest.h"

class UserInfo;

// Asks for the message server's address and a fresh token for it.
class GetConnectTokenRequest : public RestRequest
{
    Q_OBJECT
public:
    explicit GetConnectTokenRequest(QObject* parent = nullptr);

    void setUserInfo(UserInfo* user) { m_user = user; }

protected:
    void initPath() override;
    bool analyze(const QVariant& answer) override;

private:
    UserInfo* m_user = nullptr;
};
