#include "fanswidget.h"

#include "descriptionwidget.h"
#include "requestobject.h"

FansWidget::FansWidget(QWidget* parent)
    : BaseListWidget(parent)
{
    setListName(QStringLiteral("粉丝"));
}

void FansWidget::getlists(RequestObject* request)
{
    ++m_page;
    clearPageBuffer();
    // The first page asks for its own request object; later ones come with one.
    if (!request)
        request = newListRequest();
    request->getlist(ListsAsyncRequest::FANS, m_page, &m_pageBuffer);
}

void FansWidget::fillDescription(QListWidgetItem* row)
{
    auto* description = new DescriptionWidget;
    description->addLabel(QStringLiteral("想要粉丝？去"));
    description->addButton(QStringLiteral("卡沃"));
    description->addLabel(QStringLiteral("表现表现吧！"));
    setItemWidget(row, description);
}
