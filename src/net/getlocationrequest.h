#pragma once

#include "restrequest.h"

// Where the user is, as the web service sees it; appended to the caller's text. Sent
// without the session token.
class GetLocationRequest : public RestRequest
{
    Q_OBJECT
public:
    explicit GetLocationRequest(QObject* parent = nullptr);

    void setLocation(QString* location) { m_location = location; }

protected:
    void initPath() override;
    bool analyze(const QVariant& answer) override;

private:
    QString* m_location = nullptr;
};
