#pragma once

#include "loginrequest.h"

// Signs in again with the saved token, which travels in the query; no parameters.
class AutoLoginRequest : public LoginRequest
{
    Q_OBJECT
public:
    explicit AutoLoginRequest(QObject* parent = nullptr);

protected:
    void initPath() override;
    void initParams() override;
};
