#pragma once

#include "beautygirlasyncrequest.h"
#include "getloactionasyncrequest.h"
#include "seriesasyncrequest.h"
#include "wallpaperfollower.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class BeautyGirlInfo;
class CityInfo;
class TimeSource;

// The photo clock without its windows. It fetches the series (one per city) and the photos
// of the coming minutes, picks the photo of the current minute once a second, downloads it
// in two sizes, hands the pictures on, makes the large one the wallpaper while following is
// on, and keeps the offset to the message server's clock. It lives as long as the program;
// the windows that show it come and go.
//
// Each picture is decoded once, on arrival: the windows get the image, the wallpaper file is
// written from it, and the girls folder keeps a copy under the photo's id for later starts.
class PhotoEngine : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;
    static constexpr int kSlowTickMs = 5000;
    static constexpr int kRetryMs = 5000;
    static constexpr int kKeepAliveMs = 30000;

    // The time comes from `time` (the machine's clock when null). Nothing is requested
    // before the event loop runs.
    explicit PhotoEngine(TimeSource* time = nullptr, QObject* parent = nullptr);
    ~PhotoEngine() override;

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
    // True from a failed download or location until the next middle picture.
    bool isFailing() const { return m_failing; }
    // Opens the current photo's home page in the browser; nothing before the first photo.
    void openHomepage() const;
    // The pictures of the current photo, null until they arrive.
    QImage middlePicture() const { return m_middle; }
    // Read again from the picture cache: the decoded large picture is not kept in memory.
    QImage bigPicture() const;
    // The name of the wallpaper file the desktop was last given (in the girls folder).
    QString wallpaperName() const { return m_wallpaper.currentName(); }
    // The owner's user id of a photo (0 for none).
    static qint64 userIdOf(const BeautyGirlInfo* photo);

    // A city strip click. Signed out, only the series already shown may be picked: false,
    // and nothing changes. A picked city stays whatever the location says later.
    bool pickCity(int seriesId);
    // Following on makes the current large picture the wallpaper at once; without one it is
    // refused (false). Off leaves the wallpaper in place. The choice is stored.
    bool setFollowingWallpaper(bool on);
    // The program is leaving: no more retries.
    void close();

public Q_SLOTS:
    void timeoutSlot();
    void timeoutinitSlot();
    void keepAliveSlot();

Q_SIGNALS:
    // New cities in series(); the chosen one follows by seriesChosenSig.
    void seriesSig();
    void seriesChosenSig(int seriesId);
    void locationSig(const QString& location);
    // currentPhoto() changed to a photo that is now being downloaded.
    void photoChangedSig();
    void middlePictureSig(const QImage& picture);
    void bigPictureSig(const QImage& picture);
    // A download or the location failed: the windows show the no-network pictures.
    void failureSig();

private:
    void visitfinishedSlot(int error);
    void visitSeriesSlot(int error);
    void visitLocationSlot(int error);
    void requestSeries();
    void requestLocation();
    void requestPhotos(int seriesId);
    // After the series or the location arrived: the series of the user's city, else the first.
    void chooseSeries();
    void showPhoto(BeautyGirlInfo* photo);
    void middleArrived(qint64 pcbId, const QImage& picture);
    void bigArrived(qint64 userId, const QImage& picture);
    void fail();
    void setCurrent(BeautyGirlInfo* photo);
    void removePhoto(BeautyGirlInfo* photo);
    void clearPhotos();
    void pruneGirls();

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
    QString m_location;
    int m_seriesId = -1;
    int m_requestedSeriesId = -1;
    bool m_photosRequested = false;
    bool m_locationAnswered = false;
    bool m_cityPicked = false;
    QString m_windowStart;
    QString m_windowEnd;
    bool m_closing = false;
    bool m_following = true;
    bool m_failing = false;
    // The downloads of the photo shown last; pictures of older ones that come late are
    // dropped.
    qint64 m_middleId = -1;
    qint64 m_bigId = -1;
    QImage m_middle;
    // The current photo's large picture arrived whole and lies in the picture cache.
    bool m_hasBig = false;
    GetLoactionAsyncRequest m_locationRequest;
    BeautyGirlAsyncRequest m_photoRequest;
    SeriesAsyncRequest m_seriesRequest;
    WallpaperFollower m_wallpaper;
};
