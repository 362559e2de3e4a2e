#pragma once

#include "basewidget.h"

#include <QButtonGroup>
#include <QPixmap>
#include <QString>

class BottomWidget;
class PhotoEngine;
class QAbstractButton;
class TimeWidget;
class UserCardInfo;

namespace Ui {
class BigClock;
}

// The window that shows the photo engine's current photo large, with the city strip, the
// countdown, the wallpaper toggle and the bottom bar. It draws and forwards clicks; the
// engine (which outlives it) does the rest. It offers the picture it shows to a small clock
// (sendgirlpicture); the main window's small clock takes the engine's pictures itself.
class BigClock : public BaseWidget
{
    Q_OBJECT
public:
    // The engine is not owned and must outlive the window.
    explicit BigClock(PhotoEngine* engine, QWidget* parent = nullptr);
    ~BigClock() override;

    PhotoEngine* engine() const { return m_engine; }
    QAbstractButton* cityButton(int seriesId) const { return m_cities.button(seriesId); }
    TimeWidget* countdown() const { return m_countdown; }
    BottomWidget* bottomWidget() const { return m_bottom; }

Q_SIGNALS:
    void sendgirlpicture(QPixmap* picture);
    void sendgirlphoto(QString url);
    void addConcernSig(UserCardInfo* card);

public Q_SLOTS:
    void loginSlot(bool signedIn);
    void cityClickSlot(int id);
    void on_btn_close_clicked();
    void on_btn_left_clicked();
    void on_btn_right_clicked();
    void showslot(bool show);
    void closeSlot();
    void on_btn_setwall_clicked(bool checked);
    void openHomepageSlot(bool show);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void addCityButtons();
    void checkCity(int seriesId);
    void fillBottom();
    void showMiddle(const QImage& picture);
    void showBigPicture();
    void showFailurePicture();

    Ui::BigClock* ui;
    PhotoEngine* m_engine;
    QButtonGroup m_cities;
    bool m_pictureShown = false;
    bool m_failing = false;
    // The large failure picture, while the window shows it.
    QPixmap m_failure;
    TimeWidget* m_countdown = nullptr;
    BottomWidget* m_bottom = nullptr;
    QPixmap m_background;
};
