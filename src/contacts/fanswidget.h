#pragma once

#include "baselistwidget.h"

// The user's fans, fetched page by page on worker threads. Built, not shown.
class FansWidget : public BaseListWidget
{
    Q_OBJECT
public:
    explicit FansWidget(QWidget* parent = nullptr);

protected:
    void getlists(RequestObject* request) override;
    void fillDescription(QListWidgetItem* row) override;
};
