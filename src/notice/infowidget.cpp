#include "infowidget.h"
#include "ui_infowidget.h"

#include "desktop.h"

InfoWidget::InfoWidget(QWidget* parent)
    : TitleWidget(parent)
    , m_ui(new Ui::InfoWidget)
{
    m_ui->setupUi(contextWidget());
    setTitleButtons(TitleFrame::CloseButton);
    setFixedWidth(240);
}

InfoWidget::~InfoWidget()
{
    delete m_ui;
}

void InfoWidget::setNotices(const QMap<int, int>& notices)
{
    m_ui->widget->setNotices(notices);
    adjustSize();
    // A later map may add rows: the window grows upwards from its corner.
    if (isVisible())
        move(cornerPosition(Desktop::workArea(), size()));
}

QPoint InfoWidget::cornerPosition(const QRect& workArea, const QSize& size)
{
    return QPoint(workArea.x() + workArea.width() - size.width(),
                  workArea.y() + workArea.height() - size.height());
}

void InfoWidget::showEvent(QShowEvent* event)
{
    TitleWidget::showEvent(event);
    // The work area, not the screen: panels may sit on any edge.
    move(cornerPosition(Desktop::workArea(), size()));
}
