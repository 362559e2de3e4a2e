#pragma once

#include "titlewidget.h"

#include <QMap>

namespace Ui {
class InfoWidget;
}

// The tip window: the rows of the notice maps in a small framed window at the bottom-right
// corner of the work area, used while the main window is minimized; one row per kind with
// its latest count. Close button only.
class InfoWidget : public TitleWidget
{
    Q_OBJECT

public:
    explicit InfoWidget(QWidget* parent = nullptr);
    ~InfoWidget() override;

    void setNotices(const QMap<int, int>& notices);

    // Where a window of `size` stands: its right and bottom edges on the work area's.
    static QPoint cornerPosition(const QRect& workArea, const QSize& size);

protected:
    void showEvent(QShowEvent* event) override;

private:
    Ui::InfoWidget* m_ui;
};
