/*
 * Fills the follows list: each page comes through the base list's page visit, and an empty list
 * shows one line of text in place of rows.
 */
#include "concernswidget.h"

#include "descriptionwidget.h"

#include <QDebug>

ConcernsWidget::ConcernsWidget(QWidget* parent)
    : BaseListWidget(parent)
{
    setListName(QStringLiteral("关注"));
}

void ConcernsWidget::getlists(RequestObject* request)
{
    Q_UNUSED(request)
    qDebug() << "ConcernsWidget::getlists->" << m_page + 1;
    visitNextPage(ListsAsyncRequest::CONCERNS);
}

void ConcernsWidget::fillDescription(QListWidgetItem* row)
{
    auto* description = new DescriptionWidget;
    description->addLabel(QStringLiteral("你还没有关注人，关注下时钟美女吧！"));
    setItemWidget(row, description);
}
