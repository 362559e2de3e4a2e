#pragma once

#include "restrequest.h"

class UserInfo;

// Signs in with a name and password hash; the answer fills the session record.
class LoginRequest : public RestRequest
{
    Q_OBJECT
public:
    explicit LoginRequest(QObject* parent = nullptr);

    void setLoginInfo(const QString& name, const QString& pass);
    void setUserInfo(UserInfo* user) { m_user = user; }

protected:
    void initPath() override;
    void initParams() override;
    bool analyze(const QVariant& answer) override;

private:
    QString m_name;
    QString m_pass;
    UserInfo* m_user = nullptr;
};
