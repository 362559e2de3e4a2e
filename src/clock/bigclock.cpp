#include "bigclock.h"

#include "beautygirlinfo.h"
#include "bottomwidget.h"
#include "cityinfo.h"
#include "facemanager.h"
#include "girlsfolder.h"
#include "httpget.h"
#include "msgsocket.h"
#include "mymessagebox.h"
#include "photopick.h"
#include "registry.h"
#include "servicesettings.h"
#include "timesource.h"
#include "timewidget.h"
#include "ui_bigclock.h"
#include "userinfo.h"

#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {
const QString kMinuteFormat = QStringLiteral("hh:mm");

// Every minute a 1200 x 800 picture is decoded, stored and re-encoded, on this thread and on
// the pool's. glibc would otherwise raise its mmap threshold past those buffers and keep their
// pages in whichever arena freed them last, so that the program's size wanders by megabytes;
// buffers of this size and more go straight back to the system when freed.
void keepPictureBuffersOutOfTheHeap()
{
#if defined(__GLIBC__)
    static const bool done = mallopt(M_MMAP_THRESHOLD, 512 * 1024) == 1;
    Q_UNUSED(done);
#endif
}
const QString kWallpaperValue = QStringLiteral("wallpaper");
constexpr int kScrollStep = 52;
} // namespace

BigClock::BigClock(QWidget* parent, TimeSource* time)
    : BaseWidget(parent)
    , ui(new Ui::BigClock)
    , m_time(time ? time : TimeSource::system())
    , m_wallpaper(FaceManager::instance()->girlsDir())
{
    keepPictureBuffersOutOfTheHeap();
    setObjectName(QStringLiteral("BigClock"));
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("珀岚"));

    // The stored choice is only read: every start follows the photos again.
    const bool stored = Registry::value(Registry::kalvoKey, kWallpaperValue, true).toBool();
    qDebug() << "BigClock wallpaper stored->" << stored;
    m_following = true;
    ui->btn_setwall->setChecked(true);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        move(desktop.x() + (desktop.width() - width()) / 2,
             desktop.y() + (desktop.height() - height()) / 2);
    }
    m_background.load(QStringLiteral(":/images/bg_bigclock.png"));
    setAttribute(Qt::WA_TranslucentBackground);

    m_bottom = new BottomWidget(this);
    m_bottom->setMaximumWidth(width());
    m_bottom->move(0, height() - m_bottom->height() - 15);
    connect(m_bottom, &BottomWidget::addConcernSig, this, &BigClock::addConcernSig);

    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &BigClock::timeoutSlot);
    m_init.setSingleShot(true);
    m_init.setInterval(0);
    connect(&m_init, &QTimer::timeout, this, &BigClock::timeoutinitSlot);
    m_init.start();
    m_keepAlive.setInterval(kKeepAliveMs);
    connect(&m_keepAlive, &QTimer::timeout, this, &BigClock::keepAliveSlot);
    m_keepAlive.start();

    // The 5-second waits before a retry: timers instead of nested event loops, so that
    // nothing runs inside a half-finished slot; closing cancels them.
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
}

BigClock::~BigClock()
{
    clearPhotos();
    qDeleteAll(m_series);
    m_series.clear();
    delete ui;
}

qint64 BigClock::userIdOf(const BeautyGirlInfo* photo)
{
    return photo ? BottomWidget::userIdOf(photo->userName()) : 0;
}

void BigClock::timeoutinitSlot()
{
    qDebug() << "init start...";
    connect(&m_cities, &QButtonGroup::idClicked, this, &BigClock::cityClickSlot,
            Qt::UniqueConnection);
    connect(&m_photoRequest, &SingleRequest::visitFinished, this, &BigClock::visitfinishedSlot,
            Qt::UniqueConnection);
    connect(&m_seriesRequest, &SingleRequest::visitFinished, this, &BigClock::visitSeriesSlot,
            Qt::UniqueConnection);
    connect(&m_locationRequest, &SingleRequest::visitFinished, this, &BigClock::visitLocationSlot,
            Qt::UniqueConnection);
    // The first photo request waits for the series and the location, so that it asks for
    // the user's city (or the first series) rather than for no series at all.
    requestSeries();
    requestLocation();
}

void BigClock::requestSeries()
{
    qDebug() << "getSeries";
    m_seriesRequest.setlist(&m_series);
    m_seriesRequest.setAppkey(applicationKey(), false);
    m_seriesRequest.visit(true);
}

void BigClock::requestLocation()
{
    m_locationRequest.setAppkey(applicationKey(), false);
    m_locationRequest.visit(true);
}

void BigClock::visitSeriesSlot(int error)
{
    Q_UNUSED(error);
    for (const CityInfo* city : std::as_const(m_series)) {
        if (m_cities.button(city->id()))
            continue;
        auto* button = new QPushButton(city->city(), ui->scrollAreaWidgetContents);
        button->setFlat(true);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty("module", QStringLiteral("city"));
        m_cities.addButton(button, city->id());
        ui->OutputLayout->addWidget(button);
    }
    if (m_series.isEmpty()) {
        if (!m_closing)
            m_seriesRetry.start();
        return;
    }
    qDebug() << "fillSeries end-->" << QDateTime::currentDateTime();
    chooseSeries();
}

void BigClock::visitLocationSlot(int error)
{
    m_locationAnswered = true;
    if (error != 0) {
        qDebug() << "m_locationRequest.location()->" << QString();
        showFailurePicture();
        chooseSeries();
        return;
    }
    const QString location = m_locationRequest.location();
    if (!location.isEmpty()) {
        m_location = location;
        QString city = location;
        city.replace(QLatin1Char(','), QLatin1Char(' '));
        UserInfo::instance()->setCityAddr(city);
    }
    qDebug() << "m_locationRequest.location()->" << location;
    chooseSeries();
}

void BigClock::chooseSeries()
{
    // A city the user picked stays, whatever the location says later.
    if (m_series.isEmpty() || !m_locationAnswered || m_cityPicked)
        return;
    QList<QPair<int, QString>> names;
    for (const CityInfo* city : std::as_const(m_series))
        names.append({city->id(), city->city()});
    const int chosen = PhotoPick::seriesForLocation(names, m_location);
    if (QAbstractButton* button = m_cities.button(chosen))
        button->setChecked(true);
    if (m_photosRequested && chosen == m_requestedSeriesId)
        return;
    m_seriesId = chosen;
    m_tick.stop();
    requestPhotos(chosen);
}

void BigClock::requestPhotos(int seriesId)
{
    m_photoRetry.stop();
    clearPhotos();
    const QDateTime now = m_time->serverNow();
    m_windowStart = now.addSecs(-60).toString(kMinuteFormat);
    m_windowEnd = now.addSecs(600).toString(kMinuteFormat);
    m_requestedSeriesId = seriesId;
    m_photosRequested = true;
    m_photoRequest.setParameters(seriesId, m_windowStart, m_windowEnd);
    m_photoRequest.setlist(&m_photos);
    m_photoRequest.setAppkey(applicationKey(), true);
    m_photoRequest.visit(true);
}

void BigClock::visitfinishedSlot(int error)
{
    if (m_photos.isEmpty()) {
        qDebug() << "BigClock::visitfinishedSlot empty->" << error;
        if (!m_closing)
            m_photoRetry.start();
        return;
    }
    setCurrent(nullptr);
    m_tick.start();
    qDebug() << "BigClock::visitfinishedSlot";
}

void BigClock::timeoutSlot()
{
    m_tick.stop();
    if (m_photos.isEmpty()) {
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

void BigClock::setCurrent(BeautyGirlInfo* photo)
{
    m_current = photo;
    if (m_retired && m_retired.get() != photo)
        m_retired.reset();
}

void BigClock::removePhoto(BeautyGirlInfo* photo)
{
    m_photos.removeOne(photo);
    if (photo == m_current)
        m_retired.reset(photo); // still read by the home page and the wallpaper toggle
    else
        delete photo;
}

void BigClock::clearPhotos()
{
    setCurrent(nullptr);
    qDeleteAll(m_photos);
    m_photos.clear();
}

void BigClock::showPhoto(BeautyGirlInfo* photo)
{
    if (UserInfo::instance()->islogined())
        m_bottom->fill(*photo);

    FaceManager* faces = FaceManager::instance();
    const qint64 pcbId = photo->pcbId();
    const qint64 userId = userIdOf(photo);
    m_middleId = pcbId;
    m_bigId = userId;
    // A failed download must not find an older file under the same name.
    QFile::remove(faces->girlsDir() + QString::number(pcbId));

    auto* middle = new HttpGet;
    connect(middle, &HttpGet::finish, this, [this, pcbId](qint64 id) {
        if (id == -1 && pcbId != m_middleId)
            return; // an older photo's failure
        receiveGrilPictureSlot(id);
    });
    if (!middle->getPicture(QUrl(photo->middlePhoto()), pcbId, false)) {
        delete middle;
        qDebug() << "BigClock: no middle picture->" << photo->middlePhoto();
        showFailurePicture();
    }

    auto* big = new HttpGet;
    connect(big, &HttpGet::finish, this, &BigClock::receiveGrilBigPictureSlot);
    if (!big->getPicture(QUrl(photo->bigPhoto()), userId, true)) {
        delete big;
        qDebug() << "BigClock: no large picture->" << photo->bigPhoto();
    }
}

void BigClock::receiveGrilPictureSlot(qint64 pcb_id)
{
    if (pcb_id == -1) {
        showFailurePicture();
        return;
    }
    if (pcb_id != m_middleId) {
        qDebug() << "receiveGrilPictureSlot late->" << pcb_id;
        return;
    }
    // Through QImage: QPixmap::load() would keep every minute's picture in the pixmap cache.
    QImage loaded;
    if (!loaded.load(FaceManager::instance()->girlsDir() + QStringLiteral("%1").arg(pcb_id))) {
        qDebug() << "receiveGrilPictureSlot cannot load->" << pcb_id;
        return;
    }
    if (!m_countdown) {
        m_countdown = new TimeWidget(this, m_time);
        m_countdown->move(ui->bigwidget->pos() + QPoint(7, 7));
    }
    m_countdown->show();
    m_countdown->setRunning(true);
    // Back to the normal pace after a failure picture.
    m_tick.setInterval(kTickMs);

    m_picture = QPixmap::fromImage(loaded);
    m_pictureShown = true;
    ui->clockwidget->setPixmap(&m_picture);
    Q_EMIT sendgirlpicture(&m_picture);
    pruneGirls();
}

void BigClock::receiveGrilBigPictureSlot(qint64 userid)
{
    if (userid == -1) {
        qDebug() << "receiveGrilBigPictureSlot" << -1;
        return;
    }
    if (userid != m_bigId) {
        qDebug() << "receiveGrilBigPictureSlot late->" << userid;
        return;
    }
    if (!m_following)
        return;
    m_wallpaper.follow(FaceManager::instance()->girlPicturePath(userid));
    pruneGirls();
}

void BigClock::pruneGirls()
{
    QStringList keep{m_wallpaper.currentName()};
    if (m_middleId != -1)
        keep.append(QString::number(m_middleId));
    if (m_bigId != -1)
        keep.append(QString::number(m_bigId));
    GirlsFolder::prune(FaceManager::instance()->girlsDir(), GirlsFolder::kKeep, keep);
}

void BigClock::showFailurePicture()
{
    m_picture.load(QStringLiteral(":/images/no-network-big.jpg"));
    ui->clockwidget->setPixmap(&m_picture);
    m_picture.load(QStringLiteral(":/images/no-network.jpg"));
    Q_EMIT sendgirlpicture(&m_picture);
    m_pictureShown = true;
    m_tick.setInterval(kSlowTickMs);
    if (m_countdown)
        m_countdown->hide();
}

void BigClock::on_btn_setwall_clicked(bool checked)
{
    if (!m_current) {
        ui->btn_setwall->setChecked(!checked);
        return;
    }
    if (checked) {
        const QString path = FaceManager::instance()->girlPicturePath(userIdOf(m_current));
        if (path.isEmpty()) {
            ui->btn_setwall->setChecked(false);
            return;
        }
        m_wallpaper.follow(path);
    }
    m_following = checked;
    Registry::setValue(Registry::kalvoKey, kWallpaperValue, checked);
}

void BigClock::cityClickSlot(int id)
{
    qDebug() << "cityClickSlot->" << id;
    if (!UserInfo::instance()->islogined() && id != m_seriesId) {
        MyMessageBox::warning(this, QStringLiteral("系统提示"), QStringLiteral("卡沃登录用户可见"));
        return;
    }
    m_cityPicked = true;
    m_seriesId = id;
    m_tick.stop();
    requestPhotos(id);
}

void BigClock::keepAliveSlot()
{
    MsgSocket* socket = MsgSocket::published();
    if (!socket)
        return;
    if (!socket->isAuthed()) {
        qDebug() << "keepAliveSlot socket is invalid";
        return;
    }
    // time() waits in a nested event loop; the window may be gone when it returns.
    QPointer<BigClock> self(this);
    const qint64 seconds = socket->time();
    if (!self)
        return;
    if (seconds <= 0) {
        // No answer: the last offset stays rather than one of decades.
        qDebug() << "keepAliveSlot no time answer";
        return;
    }
    const QDateTime server = QDateTime::fromSecsSinceEpoch(seconds);
    const QDateTime local = m_time->now();
    m_time->setTimeSpan(int(local.secsTo(server)));
    qDebug() << "keepAliveSlot timespan" << m_time->timeSpan() << local << server;
}

void BigClock::on_btn_left_clicked()
{
    QScrollBar* bar = ui->scrollArea->horizontalScrollBar();
    bar->setSingleStep(kScrollStep);
    bar->setSliderPosition(bar->sliderPosition() - kScrollStep);
}

void BigClock::on_btn_right_clicked()
{
    QScrollBar* bar = ui->scrollArea->horizontalScrollBar();
    bar->setSingleStep(kScrollStep);
    bar->setSliderPosition(bar->sliderPosition() + kScrollStep);
}

void BigClock::loginSlot(bool signedIn)
{
    if (signedIn && m_current)
        m_bottom->fill(*m_current);
}

void BigClock::showslot(bool show)
{
    if (show) {
        showNormal();
        activateWindow();
    } else {
        hide();
    }
}

void BigClock::on_btn_close_clicked()
{
    hide();
}

void BigClock::closeSlot()
{
    m_closing = true;
    m_seriesRetry.stop();
    m_photoRetry.stop();
    close();
}

void BigClock::openHomepageSlot(bool show)
{
    Q_UNUSED(show);
    if (m_current)
        BottomWidget::openUrl(m_current->spaceUrl());
}

void BigClock::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.drawPixmap(rect(), m_background);
}

void BigClock::resizeEvent(QResizeEvent* event)
{
    BaseWidget::resizeEvent(event);
}

void BigClock::showEvent(QShowEvent* event)
{
    BaseWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // The default picture only until the first photo: a window shown later keeps the photo.
    if (!m_pictureShown) {
        m_picture.load(QStringLiteral(":/images/default-midgirl.jpg"));
        ui->clockwidget->setPixmap(&m_picture);
    }
}
