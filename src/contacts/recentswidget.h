#pragma once

#include "baselistwidget.h"

// The recent contacts: a sender of a message joins them, and nobody is listed twice.
class RecentsWidget : public BaseListWidget
{
    Q_OBJECT
public:
    explicit RecentsWidget(QWidget* parent = nullptr);

protected:
    void getlists(RequestObject* request) override;
};
