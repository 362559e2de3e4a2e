/*
 * Builds the big photo window around a shared photo engine and keeps it in step through the
 * engine's signals for the series list, the chosen series, the photo change, the middle picture
 * and failure. After connecting, the constructor replays the engine's current state so a window
 * made late matches it. Pictures reach the photo frame only while the window is visible. hideEvent
 * drops the frame's pixmaps and the background, and showEvent and paintEvent make them again.
 * m_pictureShown and m_failing record what was last shown so that a later show can redraw it.
 */
#include "bigclock.h"

#include "beautygirlinfo.h"
#include "bottomwidget.h"
#include "cityinfo.h"
#include "clock.h"
#include "mymessagebox.h"
#include "photoengine.h"
#include "skin.h"
#include "timewidget.h"
#include "ui_bigclock.h"
#include "userinfo.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

namespace {
// Pixels scrolled on the city strip per arrow click.
constexpr int kScrollStep = 52;
} // namespace

BigClock::BigClock(PhotoEngine* engine, QWidget* parent)
    : BaseWidget(parent)
    , ui(new Ui::BigClock)
    , m_engine(engine)
{
    setObjectName(QStringLiteral("BigClock"));
    Skin::apply(this, Skin::Sheet::BigClock);
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("珀岚"));
    ui->btn_setwall->setChecked(m_engine->isFollowingWallpaper());

    // Centres the window on the primary screen, and with no screen it stays where it is; on a
    // 1920-wide screen at x 0 and a width of 360, x = (1920 − 360) / 2 = 780.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        move(desktop.x() + (desktop.width() - width()) / 2,
             desktop.y() + (desktop.height() - height()) / 2);
    }
    setAttribute(Qt::WA_TranslucentBackground);

    m_bottom = new BottomWidget(this);
    m_bottom->setMaximumWidth(width());
    // Pins the bar 15 pixels above the window's bottom edge; its width may not exceed the
    // window's.
    m_bottom->move(0, height() - m_bottom->height() - 15);
    connect(m_bottom, &BottomWidget::addConcernSig, this, &BigClock::addConcernSig);

    connect(&m_cities, &QButtonGroup::idClicked, this, &BigClock::cityClickSlot);
    connect(m_engine, &PhotoEngine::seriesSig, this, &BigClock::addCityButtons);
    connect(m_engine, &PhotoEngine::seriesChosenSig, this, &BigClock::checkCity);
    connect(m_engine, &PhotoEngine::photoChangedSig, this, &BigClock::fillBottom);
    connect(m_engine, &PhotoEngine::middlePictureSig, this, &BigClock::showMiddle);
    connect(m_engine, &PhotoEngine::failureSig, this, &BigClock::showFailurePicture);

    // A window made after the engine ran for a while starts from where it is.
    addCityButtons();
    checkCity(m_engine->currentSeriesId());
    fillBottom();
    // A failure wins over a middle picture the engine still holds.
    if (m_engine->isFailing())
        showFailurePicture();
    else if (!m_engine->middlePicture().isNull())
        showMiddle(m_engine->middlePicture());
}

BigClock::~BigClock()
{
    delete ui;
}

void BigClock::addCityButtons()
{
    for (const CityInfo* city : m_engine->series()) {
        // Series that already have a button are skipped, since both the constructor and seriesSig
        // call this; buttons are never removed here.
        if (m_cities.button(city->id()))
            continue;
        auto* button = new QPushButton(city->city(), ui->scrollAreaWidgetContents);
        button->setFlat(true);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty("module", QStringLiteral("city"));
        // The series id becomes the button id, which idClicked hands to cityClickSlot and which
        // checkCity looks up.
        m_cities.addButton(button, city->id());
        ui->OutputLayout->addWidget(button);
    }
}

void BigClock::checkCity(int seriesId)
{
    if (QAbstractButton* button = m_cities.button(seriesId))
        button->setChecked(true);
}

void BigClock::fillBottom()
{
    // Nothing is filled until the user is logged in and the engine has a current photo.
    if (UserInfo::instance()->islogined() && m_engine->currentPhoto())
        m_bottom->fill(*m_engine->currentPhoto());
}

void BigClock::showMiddle(const QImage& picture)
{
    // The countdown is made at the first middle picture and reused after that.
    if (!m_countdown) {
        m_countdown = new TimeWidget(this, m_engine->timeSource());
        m_countdown->move(ui->bigwidget->pos() + QPoint(7, 7));
    }
    m_countdown->show();
    m_countdown->setRunning(true);

    m_picture = QPixmap::fromImage(picture);
    m_pictureShown = true;
    m_failing = false;
    showBigPicture();
    Q_EMIT sendgirlpicture(&m_picture);
}

void BigClock::showFailurePicture()
{
    m_failing = true;
    m_picture = Skin::picture(Clock::failurePicturePath());
    Q_EMIT sendgirlpicture(&m_picture);
    m_pictureShown = true;
    showBigPicture();
    if (m_countdown)
        m_countdown->hide();
}

void BigClock::showBigPicture()
{
    // Scaled to the window's photo frame only while the window shows: hidden, as it mostly
    // is, it keeps no copy of its own.
    if (!isVisible())
        return;
    if (m_failing) {
        m_failure = Skin::picture(QStringLiteral(":/images/no-network-big.jpg"));
        ui->clockwidget->setPixmap(&m_failure);
    } else {
        m_failure = QPixmap();
        ui->clockwidget->setPixmap(&m_picture);
    }
}

void BigClock::on_btn_setwall_clicked(bool checked)
{
    // Without a photo, or on without its large picture, the toggle springs back.
    if (!m_engine->setFollowingWallpaper(checked))
        ui->btn_setwall->setChecked(!checked);
}

void BigClock::cityClickSlot(int id)
{
    // When the engine refuses the pick, a warning box is shown instead.
    if (!m_engine->pickCity(id))
        MyMessageBox::warning(this, QStringLiteral("系统提示"), QStringLiteral("卡沃登录用户可见"));
}

void BigClock::on_btn_left_clicked()
{
    QScrollBar* bar = ui->scrollArea->horizontalScrollBar();
    bar->setSingleStep(kScrollStep);
    // setSliderPosition keeps the value within the bar's range, so clicks at either end change
    // nothing.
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
    // Signing out leaves the bottom bar as it was.
    if (signedIn)
        fillBottom();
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
    // Closes the engine as well as the window, unlike on_btn_close_clicked, which only hides it.
    m_engine->close();
    close();
}

void BigClock::openHomepageSlot(bool show)
{
    Q_UNUSED(show);
    m_engine->openHomepage();
}

void BigClock::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    // Decoded at the first paint: the window may be built and never shown, and the decoded
    // background takes over a megabyte.
    if (m_background.isNull())
        m_background = Skin::picture(QStringLiteral(":/images/bg_bigclock.png"));
    QPainter painter(this);
    painter.drawPixmap(rect(), m_background);
}

void BigClock::showEvent(QShowEvent* event)
{
    BaseWidget::showEvent(event);
    // The default picture only until the first photo: a window shown later keeps the photo.
    if (!m_pictureShown && m_picture.isNull())
        m_picture = Skin::picture(QStringLiteral(":/images/default-midgirl.jpg"));
    showBigPicture();
}

void BigClock::hideEvent(QHideEvent* event)
{
    BaseWidget::hideEvent(event);
    // Its pictures go with the window; the next show makes them again.
    ui->clockwidget->clear();
    m_failure = QPixmap();
    m_background = QPixmap();
}
