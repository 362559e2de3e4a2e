/*
 * Builds the main window's head strip from its form, clips it to a mask bitmap, and turns a
 * sign-in into the user's name, city and face. The face comes from the face cache when it is
 * there; otherwise a download's finish signal comes back into getfaceSlot, which falls back to the
 * default face. showFace decodes through SafePicture and scales to the head label. Each button
 * slot only re-emits a signal.
 */
#include "titlebar.h"
#include "ui_titlebar.h"

#include "clicklabel.h"
#include "displaytext.h"
#include "facemanager.h"
#include "httpget.h"
#include "safepicture.h"
#include "userinfo.h"

#include <QBitmap>
#include <QFileInfo>
#include <QUrl>

namespace {
const QString kDefaultFace = QStringLiteral(":/images/default-face.png");
// Beside the program, as installed; the built-in copy when the folder has none.
const QString kMaskFile = QStringLiteral("images/mask.png");
const QString kMaskResource = QStringLiteral(":/images/mask.png");
} // namespace

TitleBar::TitleBar(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint)
    , m_ui(new Ui::TitleBar)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    const QBitmap mask(QFileInfo::exists(kMaskFile) ? kMaskFile : kMaskResource);
    // An unreadable bitmap is null; the strip then stays rectangular instead of taking an empty
    // shape.
    if (!mask.isNull())
        setMask(mask);
    connect(m_ui->lbl_login, &ClickLabel::clickSig, this, &TitleBar::loginClickSlot);
}

TitleBar::~TitleBar()
{
    delete m_ui;
}

void TitleBar::loginSlot(bool value)
{
    if (!value)
        return;
    const UserInfo* user = UserInfo::instance();
    // Name and city come from the web service: escaped, so only our own markup is markup,
    // and bounded, so that the strip does not grow with them.
    m_ui->lbl_login->setText(
        QStringLiteral("<font color=white >") +
        DisplayText::title(user->realName()).toHtmlEscaped() + QLatin1Char('[') +
        DisplayText::title(user->cityAddr()).toHtmlEscaped() + QStringLiteral("]</font>"));
    // Resized to fit the new text.
    m_ui->lbl_login->adjustSize();

    const qint64 id = user->userid();
    const QString cached = FaceManager::instance()->facePicturePath(QString::number(id));
    // A face already in the cache is shown at once and no download starts.
    if (!cached.isEmpty()) {
        showFace(cached);
        return;
    }
    auto* download = new HttpGet;
    connect(download, &HttpGet::finish, this, &TitleBar::getfaceSlot);
    // False means no request was made; the slot is then called directly, taking the same path as a
    // finished download.
    if (!download->getFace(QUrl(user->faceUrl()), id)) {
        // Nothing to wait for: the face is the default one.
        delete download;
        getfaceSlot(id);
    }
}

void TitleBar::getfaceSlot(qint64 userid)
{
    const QString path = FaceManager::instance()->facePicturePath(QString::number(userid));
    showFace(path.isEmpty() ? kDefaultFace : path);
}

void TitleBar::loginClickSlot(ClickLabel*)
{
    Q_EMIT loginSig(true);
}

void TitleBar::on_btn_detail_clicked()
{
    Q_EMIT detailSig();
}

void TitleBar::on_btn_sound_clicked()
{
    Q_EMIT soundSig();
}

void TitleBar::on_btn_skin_clicked()
{
    Q_EMIT skinSig();
}

void TitleBar::on_btn_min_clicked()
{
    Q_EMIT minSig();
}

void TitleBar::on_btn_close_clicked()
{
    Q_EMIT closeSig();
}

void TitleBar::showFace(const QString& path)
{
    const QImage face = SafePicture::fromFile(path, SafePicture::kFace);
    // A missing, unreadable or rejected picture falls back to the built-in default face.
    if (face.isNull())
        m_picture.load(kDefaultFace);
    else
        m_picture = QPixmap::fromImage(face);
    // Stretched to the label's size: a face not of the label's proportions is distorted rather
    // than cropped.
    m_ui->lbl_head->setPixmap(
        m_picture.scaled(m_ui->lbl_head->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
