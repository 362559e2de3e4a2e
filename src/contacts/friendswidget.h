/*
 * Declares the friends list, a base list with its own page request and empty-list sentence.
 */
#pragma once

#include "baselistwidget.h"

// The user's friends.
class FriendsWidget : public BaseListWidget
{
    Q_OBJECT
public:
    explicit FriendsWidget(QWidget* parent = nullptr);

protected:
    void getlists(RequestObject* request) override;
    void fillDescription(QListWidgetItem* row) override;
};
