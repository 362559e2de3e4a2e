/*
 * Declares the follows list, a base list with its own page request and empty-list text.
 */
#pragma once

#include "baselistwidget.h"

// The people the user follows.
class ConcernsWidget : public BaseListWidget
{
    Q_OBJECT
public:
    explicit ConcernsWidget(QWidget* parent = nullptr);

protected:
    void getlists(RequestObject* request) override;
    void fillDescription(QListWidgetItem* row) override;
};
