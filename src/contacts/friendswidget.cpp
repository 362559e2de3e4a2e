/*
 * Fills the friends list: each page comes through the base list's page visit, and an empty list
 * shows a sentence with a flat button in its middle.
 */
#include "friendswidget.h"

#include "descriptionwidget.h"

FriendsWidget::FriendsWidget(QWidget* parent)
    : BaseListWidget(parent)
{
    setListName(QStringLiteral("好友"));
}

void FriendsWidget::getlists(RequestObject* request)
{
    Q_UNUSED(request)
    visitNextPage(ListsAsyncRequest::FRIENDS);
}

void FriendsWidget::fillDescription(QListWidgetItem* row)
{
    auto* description = new DescriptionWidget;
    description->addLabel(QStringLiteral("你还没有好友，快去"));
    description->addButton(QStringLiteral("找朋友"));
    description->addLabel(QStringLiteral("吧！"));
    setItemWidget(row, description);
}
