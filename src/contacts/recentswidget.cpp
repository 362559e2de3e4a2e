/*
 * Fills the recent-contacts list: its list type is set when built, and each page comes through the
 * base list's page visit.
 */
#include "recentswidget.h"

#include <QDebug>

RecentsWidget::RecentsWidget(QWidget* parent)
    : BaseListWidget(parent)
{
    setListName(QStringLiteral("最近联系人"));
    setListType(ListsAsyncRequest::RECENTS);
}

void RecentsWidget::getlists(RequestObject* request)
{
    Q_UNUSED(request)
    qDebug() << "RecentsWidget::getlists->"
             << "m_page" << m_page + 1;
    visitNextPage(ListsAsyncRequest::RECENTS);
}
