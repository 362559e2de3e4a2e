#pragma once

#include "restrequest.h"

// Whether the user follows another; the answer's "Result" is appended to the caller's text.
class IsConcernedRequest : public RestRequest
{
    Q_OBJECT
public:
    explicit IsConcernedRequest(QObject* parent = nullptr);

    void setTargetUserId(qint64 id) { m_targetUserId = id; }
    void setResult(QString* result) { m_result = result; }

protected:
    void initPath() override;
    void initParams() override;
    bool analyze(const QVariant& answer) override;

private:
    qint64 m_targetUserId = 0;
    QString* m_result = nullptr;
};
