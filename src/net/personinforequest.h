#pragma once

#include "restrequest.h"

class PersonInfo;

// One user's contact-list entry, read into the caller's record.
class PersonInfoRequest : public RestRequest
{
    Q_OBJECT
public:
    explicit PersonInfoRequest(QObject* parent = nullptr);

    void setUserId(qint64 id) { m_userId = id; }
    void setPerson(PersonInfo* person) { m_person = person; }

protected:
    void initPath() override;
    void initParams() override;
    // Refuses when no record was given.
    bool analyze(const QVariant& answer) override;

private:
    qint64 m_userId = 0;
    PersonInfo* m_person = nullptr;
};
