#pragma once

#include "basewidget.h"
#include "beautygirlasyncrequest.h"
#include "getloactionasyncrequest.h"
#include "seriesasyncrequest.h"
#include "wallpaperfollower.h"

#include <QButtonGroup>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QTimer>

#include <memory>

class BeautyGirlInfo;
class BottomWidget;
class CityInfo;
class TimeSource;
class TimeWidget;
class UserCardInfo;

namespace Ui {
class BigClock;
}

// The photo engine, and a window that shows the current photo large. It fetches the series
// (one per city) and the photos of the coming minutes, picks the photo of the current minute
// once a second, downloads it in two sizes, hands the middle one to the small clock and
// makes the large one the wallpaper, and keeps the offset to the message server's clock.
// All of that runs while the window stays hidden.
class BigClock : public BaseWidget
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;
    static constexpr int kSlowTickMs = 5000;
    static constexpr int kRetryMs = 5000;
    static constexpr int kKeepAliveMs = 30000;

    // The time comes from `time` (the machine's clock when null); the countdown shares it.
    explicit BigClock(QWidget* parent = nullptr, TimeSource* time = nullptr);
    ~BigClock() override;

    TimeSource* timeSource() const { return m_time; }
    // The photo of the current minute once it is chosen; null between photo lists.
    const BeautyGirlInfo* currentPhoto() const { return m_current; }
    const QList<BeautyGirlInfo*>& photos() const { return m_photos; }
    const QList<CityInfo*>& series() const { return m_series; }
    int currentSeriesId() const { return m_seriesId; }
    QString locationText() const { return m_location; }
    QString windowStart() const { return m_windowStart; }
    QString windowEnd() const { return m_windowEnd; }
    bool isFollowingWallpaper() const { return m_following; }
    bool isTicking() const { return m_tick.isActive(); }
    int tickInterval() const { return m_tick.interval(); }
    QAbstractButton* cityButton(int seriesId) const { return m_cities.button(seriesId); }
    TimeWidget* countdown() const { return m_countdown; }
    BottomWidget* bottomWidget() const { return m_bottom; }
    // The owner's user id of a photo (0 for none).
    static qint64 userIdOf(const BeautyGirlInfo* photo);

Q_SIGNALS:
    void sendgirlpicture(QPixmap* picture);
    void sendgirlphoto(QString url);
    void addConcernSig(UserCardInfo* card);

public Q_SLOTS:
    void timeoutSlot();
    void timeoutinitSlot();
    void loginSlot(bool signedIn);
    void cityClickSlot(int id);
    void on_btn_close_clicked();
    void on_btn_left_clicked();
    void on_btn_right_clicked();
    void showslot(bool show);
    void closeSlot();
    void receiveGrilPictureSlot(qint64 pcb_id);
    void receiveGrilBigPictureSlot(qint64 userid);
    void on_btn_setwall_clicked(bool checked);
    void visitfinishedSlot(int error);
    void visitSeriesSlot(int error);
    void visitLocationSlot(int error);
    void keepAliveSlot();
    void openHomepageSlot(bool show);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void requestSeries();
    void requestLocation();
    void requestPhotos(int seriesId);
    // After the series or the location arrived: the series of the user's city, else the first.
    void chooseSeries();
    void showPhoto(BeautyGirlInfo* photo);
    void showFailurePicture();
    void setCurrent(BeautyGirlInfo* photo);
    void removePhoto(BeautyGirlInfo* photo);
    void clearPhotos();
    void pruneGirls();

    Ui::BigClock* ui;
    TimeSource* m_time;
    QList<CityInfo*> m_series;
    QList<BeautyGirlInfo*> m_photos;
    BeautyGirlInfo* m_current = nullptr;
    // The current photo after it left the list as stale, until another one is current.
    std::unique_ptr<BeautyGirlInfo> m_retired;
    QTimer m_tick;
    QTimer m_init;
    QTimer m_keepAlive;
    QTimer m_seriesRetry;
    QTimer m_photoRetry;
    QButtonGroup m_cities;
    QString m_location;
    int m_seriesId = -1;
    int m_requestedSeriesId = -1;
    bool m_photosRequested = false;
    bool m_locationAnswered = false;
    bool m_cityPicked = false;
    QString m_windowStart;
    QString m_windowEnd;
    bool m_closing = false;
    bool m_shown = false;
    bool m_following = true;
    bool m_pictureShown = false;
    // The downloads of the photo shown last; pictures of older ones that come late are
    // not shown.
    qint64 m_middleId = -1;
    qint64 m_bigId = -1;
    TimeWidget* m_countdown = nullptr;
    BottomWidget* m_bottom = nullptr;
    GetLoactionAsyncRequest m_locationRequest;
    BeautyGirlAsyncRequest m_photoRequest;
    SeriesAsyncRequest m_seriesRequest;
    WallpaperFollower m_wallpaper;
    QPixmap m_background;
};
