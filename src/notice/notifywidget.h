#pragma once

#include <QMap>
#include <QPoint>
#include <QWidget>

namespace Ui {
class NotifyWidget;
}

// The notice pop-up beside the clock: one row per notice kind with its latest count, never
// taller than the screen's available height. Closing only hides it; the main window keeps it
// for the session.
class NotifyWidget : public QWidget
{
    Q_OBJECT

public:
    explicit NotifyWidget(QWidget* parent = nullptr);
    ~NotifyWidget() override;

    // Each entry into its kind's row (one per kind, at most NoticeDetail::kMaxRows).
    void setNotices(const QMap<int, int>& notices);

public Q_SLOTS:
    void on_btn_close_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Ui::NotifyWidget* m_ui;
    bool m_dragging = false;
    QPoint m_lastPos;
};
