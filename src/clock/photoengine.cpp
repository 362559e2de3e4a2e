/*
 * Drives the photo clock's data. Once the event loop runs, it asks for the series and the
 * location, chooses a series when both have answered, and requests the photos for a window from
 * one minute ago to ten minutes ahead. A one-second tick asks PhotoPick which entry is stale and
 * which belongs to the current server minute. It shows that entry by starting a middle and a large
 * download keyed by photo id and user id, then drops the stale entry. Arrivals for an older photo
 * are ignored by comparing those ids, and a failure slows the tick to five seconds until the next
 * middle picture. Empty answers retry after five seconds unless close() was called, and a
 * 30-second keep-alive refreshes the server time offset.
 */
#include "photoengine.h"

#include "beautygirlinfo.h"
#include "cityinfo.h"
#include "desktop.h"
#include "facemanager.h"
#include "girlsfolder.h"
#include "httpget.h"
#include "msgsocket.h"
#include "photopick.h"
#include "registry.h"
#include "servicesettings.h"
#include "timesource.h"
#include "userinfo.h"

#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QUrl>

namespace {
const QString kMinuteFormat = QStringLiteral("hh:mm");
const QString kWallpaperValue = QStringLiteral("wallpaper");

// The photo's owner is "u" followed by the user id in decimal.
qint64 idFromUserName(const QString& userName)
{
    // mid(1) drops the first character; for "u123" this gives 123, and toLongLong gives 0 when the
    // rest is not a number.
    return userName.mid(1).toLongLong();
}
} // namespace

PhotoEngine::PhotoEngine(TimeSource* time, QObject* parent)
    : QObject(parent)
    , m_time(time ? time : TimeSource::system())
    , m_wallpaper(FaceManager::instance()->girlsDir())
{
    // The stored choice is only read: every start follows the photos again.
    const bool stored = Registry::value(Registry::kalvoKey, kWallpaperValue, true).toBool();
    qDebug() << "BigClock wallpaper stored->" << stored;

    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &PhotoEngine::timeoutSlot);
    m_init.setSingleShot(true);
    // A zero-interval single shot runs timeoutinitSlot from the event loop, so connections made
    // after construction still see the first signals.
    m_init.setInterval(0);
    connect(&m_init, &QTimer::timeout, this, &PhotoEngine::timeoutinitSlot);
    m_init.start();
    m_keepAlive.setInterval(kKeepAliveMs);
    connect(&m_keepAlive, &QTimer::timeout, this, &PhotoEngine::keepAliveSlot);
    // The first keep-alive comes 30 seconds after construction; until then the time offset is 0.
    m_keepAlive.start();

    // The 5-second waits before a retry are timers, so that nothing runs inside a
    // half-finished slot; closing cancels them.
    m_seriesRetry.setSingleShot(true);
    m_seriesRetry.setInterval(kRetryMs);
    connect(&m_seriesRetry, &QTimer::timeout, this, [this] {
        if (!m_closing)
            requestSeries();
    });
    m_photoRetry.setSingleShot(true);
    m_photoRetry.setInterval(kRetryMs);
    connect(&m_photoRetry, &QTimer::timeout, this, [this] {
        if (!m_closing)
            requestPhotos(m_seriesId);
    });

    // The three requests report back only through these slots; nothing else starts the series
    // choice or the tick.
    connect(&m_photoRequest, &SingleRequest::visitFinished, this, &PhotoEngine::visitfinishedSlot);
    connect(&m_seriesRequest, &SingleRequest::visitFinished, this, &PhotoEngine::visitSeriesSlot);
    connect(&m_locationRequest, &SingleRequest::visitFinished, this,
            &PhotoEngine::visitLocationSlot);
}

PhotoEngine::~PhotoEngine()
{
    // clearPhotos also frees a retired photo through setCurrent(nullptr); the series list holds
    // raw pointers, which are deleted here.
    clearPhotos();
    qDeleteAll(m_series);
    m_series.clear();
}

qint64 PhotoEngine::userIdOf(const BeautyGirlInfo* photo)
{
    return photo ? idFromUserName(photo->userName()) : 0;
}

void PhotoEngine::timeoutinitSlot()
{
    qDebug() << "init start...";
    // The first photo request waits for the series and the location, so that it asks for
    // the user's city (or the first series) rather than for no series at all.
    requestSeries();
    requestLocation();
}

void PhotoEngine::requestSeries()
{
    qDebug() << "getSeries";
    // m_series is handed over by pointer, and visitSeriesSlot reads the same list when the answer
    // comes.
    m_seriesRequest.setlist(&m_series);
    m_seriesRequest.setAppkey(applicationKey(), false);
    m_seriesRequest.visit(true);
}

void PhotoEngine::requestLocation()
{
    m_locationRequest.setAppkey(applicationKey(), false);
    m_locationRequest.visit(true);
}

void PhotoEngine::visitSeriesSlot(int error)
{
    // Only an empty list counts as a failure here: a list that is still filled after an error goes
    // on to the choice.
    Q_UNUSED(error);
    Q_EMIT seriesSig();
    if (m_series.isEmpty()) {
        // After close() an empty answer starts no new round, so the engine stops asking.
        if (!m_closing)
            m_seriesRetry.start();
        return;
    }
    qDebug() << "fillSeries end-->" << QDateTime::currentDateTime();
    chooseSeries();
}

void PhotoEngine::visitLocationSlot(int error)
{
    // Set even on error, so a failed location does not block the choice: chooseSeries then falls
    // back to the first series.
    m_locationAnswered = true;
    if (error != 0) {
        qDebug() << "m_locationRequest.location()->" << QString();
        fail();
        chooseSeries();
        return;
    }
    const QString location = m_locationRequest.location();
    if (!location.isEmpty()) {
        m_location = location;
        QString city = location;
        // Commas become spaces before the text goes to the user info, so "a,b" is stored as "a b";
        // the signal and m_location keep the commas.
        city.replace(QLatin1Char(','), QLatin1Char(' '));
        UserInfo::instance()->setCityAddr(city);
        Q_EMIT locationSig(location);
    }
    qDebug() << "m_locationRequest.location()->" << location;
    chooseSeries();
}

void PhotoEngine::chooseSeries()
{
    // A city the user picked stays, whatever the location says later.
    if (m_series.isEmpty() || !m_locationAnswered || m_cityPicked)
        return;
    QList<QPair<int, QString>> names;
    for (const CityInfo* city : std::as_const(m_series))
        names.append({city->id(), city->city()});
    const int chosen = PhotoPick::seriesForLocation(names, m_location);
    Q_EMIT seriesChosenSig(chosen);
    // A later answer that picks the series already requested starts no second request, so the list
    // and the current photo stay.
    if (m_photosRequested && chosen == m_requestedSeriesId)
        return;
    m_seriesId = chosen;
    // The tick stops so that it cannot pick from a list that is about to be replaced;
    // visitfinishedSlot starts it again.
    m_tick.stop();
    requestPhotos(chosen);
}

bool PhotoEngine::pickCity(int seriesId)
{
    qDebug() << "cityClickSlot->" << seriesId;
    // Signed out, picking the series already shown is allowed and fetches its photos again.
    if (!UserInfo::instance()->islogined() && seriesId != m_seriesId)
        return false;
    m_cityPicked = true;
    m_seriesId = seriesId;
    m_tick.stop();
    requestPhotos(seriesId);
    return true;
}

void PhotoEngine::requestPhotos(int seriesId)
{
    // A pending retry is cancelled so that it does not send a second request on top of this one.
    m_photoRetry.stop();
    clearPhotos();
    const QDateTime now = m_time->serverNow();
    // At server time 12:34:50 the window is "12:33" to "12:44"; at 23:55 it ends at "00:05", which
    // PhotoPick orders through the window start.
    m_windowStart = now.addSecs(-60).toString(kMinuteFormat);
    m_windowEnd = now.addSecs(600).toString(kMinuteFormat);
    m_requestedSeriesId = seriesId;
    m_photosRequested = true;
    m_photoRequest.setParameters(seriesId, m_windowStart, m_windowEnd);
    m_photoRequest.setlist(&m_photos);
    m_photoRequest.setAppkey(applicationKey(), true);
    m_photoRequest.visit(true);
}

void PhotoEngine::visitfinishedSlot(int error)
{
    if (m_photos.isEmpty()) {
        qDebug() << "BigClock::visitfinishedSlot empty->" << error;
        if (!m_closing)
            m_photoRetry.start();
        return;
    }
    // A null current makes PhotoPick treat no entry as already shown, so the first tick shows the
    // photo of the minute.
    setCurrent(nullptr);
    m_tick.start();
    qDebug() << "BigClock::visitfinishedSlot";
}

void PhotoEngine::timeoutSlot()
{
    // The timer restarts at the end, so the next tick comes a full interval after this one, at
    // whatever interval fail() or middleArrived set.
    m_tick.stop();
    if (m_photos.isEmpty()) {
        // The list emptied by dropping stale entries, so the same series is asked for the next
        // window.
        requestPhotos(m_seriesId);
        return;
    }
    const QString now = m_time->serverNow().toString(kMinuteFormat);
    QStringList times;
    times.reserve(m_photos.size());
    for (const BeautyGirlInfo* photo : std::as_const(m_photos))
        times.append(photo->showTime());
    const PhotoPick::Choice choice =
        PhotoPick::choose(times, int(m_photos.indexOf(m_current)), now, m_windowStart);
    // The stale pointer is taken before anything changes and removed last, because an earlier
    // removal would shift choice.show's index.
    BeautyGirlInfo* stale = choice.drop >= 0 ? m_photos.at(choice.drop) : nullptr;
    if (choice.show >= 0) {
        BeautyGirlInfo* photo = m_photos.at(choice.show);
        setCurrent(photo);
        showPhoto(photo);
    }
    if (stale)
        removePhoto(stale);
    m_tick.start();
}

void PhotoEngine::setCurrent(BeautyGirlInfo* photo)
{
    m_current = photo;
    // A retired photo is freed once another photo, or none, becomes current.
    if (m_retired && m_retired.get() != photo)
        m_retired.reset();
}

void PhotoEngine::removePhoto(BeautyGirlInfo* photo)
{
    m_photos.removeOne(photo);
    // The current photo may leave the list as stale while m_current still points at it.
    if (photo == m_current)
        m_retired.reset(photo); // still read by the home page and the wallpaper toggle
    else
        delete photo;
}

void PhotoEngine::clearPhotos()
{
    setCurrent(nullptr);
    qDeleteAll(m_photos);
    m_photos.clear();
}

void PhotoEngine::showPhoto(BeautyGirlInfo* photo)
{
    const qint64 pcbId = photo->pcbId();
    const qint64 userId = userIdOf(photo);
    m_middleId = pcbId;
    m_bigId = userId;
    // Cleared until the new large picture arrives, so bigPicture() does not read the previous
    // photo's file.
    m_hasBig = false;
    Q_EMIT photoChangedSig();

    // A failed download must not find an older file under the same name.
    QFile::remove(FaceManager::instance()->girlsDir() + QString::number(pcbId));

    auto* middle = new HttpGet;
    connect(middle, &HttpGet::pictureSig, this, &PhotoEngine::middleArrived);
    // pcbId is captured by value; compared with m_middleId, it tells whether the failing download
    // is still the shown photo's.
    connect(middle, &HttpGet::finish, this, [this, pcbId](qint64 id) {
        // finish(-1) comes first when the download failed; an older photo's is ignored.
        if (id == -1 && pcbId == m_middleId)
            fail();
    });
    // A false answer means the download never started: the object is deleted here and the failure
    // pictures follow.
    if (!middle->getPicture(QUrl(photo->middlePhoto()), pcbId, false)) {
        delete middle;
        qDebug() << "BigClock: no middle picture->" << photo->middlePhoto();
        fail();
    }

    auto* big = new HttpGet;
    connect(big, &HttpGet::pictureSig, this, &PhotoEngine::bigArrived);
    connect(big, &HttpGet::finish, this, [](qint64 id) {
        if (id == -1)
            qDebug() << "receiveGrilBigPictureSlot" << -1;
    });
    // A large picture that cannot start is only logged; the failure pictures depend on the middle
    // one alone.
    if (!big->getPicture(QUrl(photo->bigPhoto()), userId, true)) {
        delete big;
        qDebug() << "BigClock: no large picture->" << photo->bigPhoto();
    }
}

void PhotoEngine::middleArrived(qint64 pcbId, const QImage& picture)
{
    if (pcbId != m_middleId) {
        qDebug() << "receiveGrilPictureSlot late->" << pcbId;
        return;
    }
    // Back to the normal pace after a failure picture.
    m_tick.setInterval(kTickMs);
    m_failing = false;
    m_middle = picture;
    Q_EMIT middlePictureSig(m_middle);
    // Each arrival prunes, so the folder shrinks as pictures come in.
    pruneGirls();
}

void PhotoEngine::bigArrived(qint64 userId, const QImage& picture)
{
    if (userId != m_bigId) {
        qDebug() << "receiveGrilBigPictureSlot late->" << userId;
        return;
    }
    // Four megabytes decoded: handed on and dropped; the cache keeps the file for later.
    m_hasBig = true;
    Q_EMIT bigPictureSig(picture);
    // With following off, the picture is only handed to the windows.
    if (m_following)
        m_wallpaper.follow(picture);
    pruneGirls();
}

QImage PhotoEngine::bigPicture() const
{
    if (!m_hasBig)
        return QImage();
    // The file is named after the user id in the girls folder; QImage gives a null image when it
    // cannot be read.
    return QImage(FaceManager::instance()->girlsDir() + QString::number(m_bigId));
}

void PhotoEngine::pruneGirls()
{
    // The wallpaper file and both pictures of the current photo stay whatever their age; -1 means
    // no photo was shown yet.
    QStringList keep{m_wallpaper.currentName()};
    if (m_middleId != -1)
        keep.append(QString::number(m_middleId));
    if (m_bigId != -1)
        keep.append(QString::number(m_bigId));
    GirlsFolder::prune(FaceManager::instance()->girlsDir(), GirlsFolder::kKeep, keep);
}

void PhotoEngine::fail()
{
    m_failing = true;
    m_middle = QImage();
    // While failing, the tick runs every five seconds instead of every second.
    m_tick.setInterval(kSlowTickMs);
    Q_EMIT failureSig();
}

bool PhotoEngine::setFollowingWallpaper(bool on)
{
    // Both on and off are refused before the first photo, and nothing is stored then.
    if (!m_current)
        return false;
    if (on) {
        const QImage big = bigPicture();
        if (big.isNull())
            return false;
        m_wallpaper.follow(big);
    }
    m_following = on;
    // The stored value is only logged at start; this run's choice lives in m_following.
    Registry::setValue(Registry::kalvoKey, kWallpaperValue, on);
    return true;
}

void PhotoEngine::openHomepage() const
{
    // Desktop::openUrl refuses everything but http and https.
    if (m_current)
        Desktop::openUrl(m_current->spaceUrl());
}

void PhotoEngine::close()
{
    // Only the retries stop: the tick and the keep-alive go on.
    m_closing = true;
    m_seriesRetry.stop();
    m_photoRetry.stop();
}

void PhotoEngine::keepAliveSlot()
{
    MsgSocket* socket = MsgSocket::published();
    // Without a published socket the offset stays as it is.
    if (!socket)
        return;
    if (!socket->isAuthed()) {
        qDebug() << "keepAliveSlot socket is invalid";
        return;
    }
    // time() waits in a nested event loop; the engine may be gone when it returns.
    QPointer<PhotoEngine> self(this);
    const qint64 seconds = socket->time();
    // The nested loop may have deleted the engine; touching m_time after that would read freed
    // memory.
    if (!self)
        return;
    if (seconds <= 0) {
        // No answer: the last offset stays rather than one of decades.
        qDebug() << "keepAliveSlot no time answer";
        return;
    }
    // A time outside the year range leaves the old offset in place.
    if (!m_time->setServerTime(seconds)) {
        qDebug() << "keepAliveSlot server time out of range" << seconds;
        return;
    }
    qDebug() << "keepAliveSlot timespan" << m_time->timeSpan() << m_time->now()
             << QDateTime::fromSecsSinceEpoch(seconds);
}
