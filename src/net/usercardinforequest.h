/*
 * Request for one user's card. Set the id and the card to fill before sending; the request keeps
 * only a pointer to the card.
 */
#pragma once

#include "restrequest.h"

class UserCardInfo;

// What the user card shows about one user.
class UserCardInfoRequest : public RestRequest
{
    Q_OBJECT
public:
    explicit UserCardInfoRequest(QObject* parent = nullptr);

    void setUserId(qint64 id) { m_userId = id; }
    void setCard(UserCardInfo* card) { m_card = card; }

protected:
    void initPath() override;
    void initParams() override;
    bool analyze(const QVariant& answer) override;

private:
    qint64 m_userId = 0;
    UserCardInfo* m_card = nullptr;
};
