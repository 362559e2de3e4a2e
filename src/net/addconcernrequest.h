#pragma once

#include "restrequest.h"

// Follows a user; the manager sends the parameter in the query. Accepted when "Result" is 0.
class AddConcernRequest : public RestRequest
{
    Q_OBJECT
public:
    explicit AddConcernRequest(QObject* parent = nullptr);

    void setTargetUserId(qint64 id) { m_targetUserId = id; }

protected:
    void initPath() override;
    void initParams() override;
    bool analyze(const QVariant& answer) override;

private:
    qint64 m_targetUserId = 0;
};
