#pragma once

#include "restrequest.h"

class VersionInfo;

// The version the web service offers; sent without the session token.
class GetVersionRequest : public RestRequest
{
    Q_OBJECT
public:
    explicit GetVersionRequest(QObject* parent = nullptr);

    void setVersionInfo(VersionInfo* info) { m_info = info; }

protected:
    void initPath() override;
    bool analyze(const QVariant& answer) override;

private:
    VersionInfo* m_info = nullptr;
};
