#pragma once

#include <QPixmap>
#include <QWidget>

namespace Ui {
class Clock;
}

// The photo panel: the middle-size picture of the current minute's photo. A double-click
// asks for the photo's home page.
class Clock : public QWidget
{
    Q_OBJECT
public:
    explicit Clock(QWidget* parent = nullptr);
    ~Clock() override;

    // The built-in picture the panel shows until the first photo.
    static QString defaultPicturePath();
    // The built-in picture the panel shows while photos cannot be fetched.
    static QString failurePicturePath();

    // The picture belongs to the caller (the big clock).
    void setPicture(QPixmap* pixmap);

Q_SIGNALS:
    void showbigclockSig(bool show);

protected:
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    Ui::Clock* ui;
    QPixmap m_defaultPicture;
    bool m_shown = false;
};
