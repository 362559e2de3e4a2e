/*
 * Builds the settings dialog on TitleDialog. loadControls() fills the controls from Config once,
 * in the constructor. The close choice lives in m_closeHide, which the two radio buttons update,
 * rather than being read back from them. save() copies the controls and m_closeHide into Config,
 * writes the file and then emits saveSig(). The autostart box and the three wallpaper buttons call
 * Desktop as soon as they are clicked. The hotkey line stays hidden until setHotkey() reports a
 * reason to show it.
 */
#include "options.h"
#include "ui_options.h"

#include "config.h"
#include "desktop.h"

#include <QDebug>

Options::Options(QWidget* parent)
    : TitleDialog(parent)
    , m_ui(new Ui::Options)
{
    m_ui->setupUi(contextWidget());
    // Hidden from the start; only showHotkeyAvailability() can show it, and only for Unavailable
    // or Refused.
    m_ui->lbl_hotkey->hide();
    loadControls();
    // Sets a dynamic property that style-sheet rules can select these three buttons by.
    for (QPushButton* button : {m_ui->btn_ok, m_ui->btn_cancel, m_ui->btn_apply})
        button->setProperty("module", QStringLiteral("button"));
    setTitle(QStringLiteral("设置"), true);
    setTitleIcon(QStringLiteral(":/images/options.png"));

    connect(m_ui->btn_apply, &QPushButton::clicked, this, &Options::apply_clicked);
    connect(m_ui->btn_cancel, &QPushButton::clicked, this, &Options::cancel_clicked);
    connect(m_ui->btn_ok, &QPushButton::clicked, this, &Options::ok_clicked);
    // clicked fires only for user clicks, not for setChecked, so loading the controls never runs
    // these slots.
    connect(m_ui->rb_close, &QRadioButton::clicked, this, &Options::rb_close_clicked);
    connect(m_ui->rb_hide, &QRadioButton::clicked, this, &Options::rb_hide_clicked);
    connect(m_ui->chk_AutoRun, &QCheckBox::clicked, this, &Options::autoRun_clicked);
    connect(m_ui->rb_middle, &QRadioButton::clicked, this, &Options::middle_clicked);
    connect(m_ui->rb_tile, &QRadioButton::clicked, this, &Options::tile_clicked);
    connect(m_ui->rb_stretch, &QRadioButton::clicked, this, &Options::stretch_clicked);

    resize(360, 300);
    // Centred after the resize, so the centring uses the final 360 by 300 size.
    Desktop::centerWindow(this);

    // -1 (never chosen) checks none of the three: the desktop keeps its own placement.
    switch (Desktop::wallpaperPlacement()) {
    case 0:
        m_ui->rb_middle->setChecked(true);
        break;
    case 1:
        m_ui->rb_tile->setChecked(true);
        break;
    case 2:
        m_ui->rb_stretch->setChecked(true);
        break;
    default:
        break;
    }
}

Options::~Options()
{
    delete m_ui;
}

void Options::setHotkey(GlobalHotkey* hotkey)
{
    // Stops the previous hotkey's changes from updating this label. QPointer makes m_hotkey null
    // if that hotkey was already destroyed, in which case this is skipped.
    if (m_hotkey)
        disconnect(m_hotkey, nullptr, this, nullptr);
    m_hotkey = hotkey;
    if (!hotkey) {
        // Unknown produces empty text, so a null hotkey hides the line.
        showHotkeyAvailability(GlobalHotkey::Availability::Unknown);
        return;
    }
    connect(hotkey, &GlobalHotkey::availabilityChanged, this, &Options::showHotkeyAvailability);
    showHotkeyAvailability(hotkey->availability());
}

void Options::showHotkeyAvailability(GlobalHotkey::Availability availability)
{
    QString text;
    // Any availability other than these two gives empty text and hides the line.
    if (availability == GlobalHotkey::Availability::Unavailable)
        text = QStringLiteral("此桌面无法使用全局热键");
    else if (availability == GlobalHotkey::Availability::Refused)
        text = QStringLiteral("桌面未允许全局热键");
    m_ui->lbl_hotkey->setText(text);
    m_ui->lbl_hotkey->setVisible(!text.isEmpty());
}

void Options::loadControls()
{
    const Config* config = Config::instance();
    // Both are cleared first so that, after the branch below, exactly one of them is checked.
    m_ui->rb_hide->setChecked(false);
    m_ui->rb_close->setChecked(false);
    m_ui->chk_AutoLogin->setChecked(config->autoLogin());
    m_ui->chk_AutoRun->setChecked(config->autoRun());
    m_ui->chk_Online->setChecked(config->onlineRemind());
    m_ui->chk_ShowTooltip->setChecked(config->showTooltip());
    m_ui->chk_SoundNotify->setChecked(config->soundNotify());
    if (config->closeHide())
        m_ui->rb_hide->setChecked(true);
    else
        m_ui->rb_close->setChecked(true);
    // Mirrors the loaded choice, so OK without touching the radio buttons writes the same value
    // back.
    m_closeHide = config->closeHide();
}

void Options::save()
{
    Config* config = Config::instance();
    config->setAutoLogin(m_ui->chk_AutoLogin->isChecked());
    config->setAutoRun(m_ui->chk_AutoRun->isChecked());
    config->setOnlineRemind(m_ui->chk_Online->isChecked());
    config->setShowTooltip(m_ui->chk_ShowTooltip->isChecked());
    config->setSoundNotify(m_ui->chk_SoundNotify->isChecked());
    // The close choice comes from m_closeHide, not from the radio buttons' state.
    config->setCloseHide(m_closeHide);
    config->save();
    // Emitted only after config->save(), so listeners read the values as written.
    Q_EMIT saveSig();
}

void Options::cancel_clicked()
{
    close();
}

void Options::ok_clicked()
{
    save();
    close();
}

void Options::apply_clicked()
{
    save();
}

void Options::rb_hide_clicked(bool checked)
{
    // Clicking hide with checked true sets m_closeHide to true; clicking close with checked true
    // sets it to false.
    m_closeHide = checked;
}

void Options::rb_close_clicked(bool checked)
{
    m_closeHide = !checked;
}

void Options::on_btn_close_clicked()
{
    close();
}

void Options::autoRun_clicked(bool checked)
{
    qDebug() << "Options::on_chk_AutoRun_clicked->" << checked;
    // Takes effect at once, independently of the autoRun setting that save() writes on apply or
    // OK.
    Desktop::setAutoRun(checked);
}

void Options::middle_clicked(bool checked)
{
    if (checked)
        Desktop::setWallpaperPlacement(QStringLiteral("0"), QStringLiteral("0"));
}

void Options::stretch_clicked(bool checked)
{
    if (checked)
        Desktop::setWallpaperPlacement(QStringLiteral("0"), QStringLiteral("2"));
}

void Options::tile_clicked(bool checked)
{
    if (checked)
        Desktop::setWallpaperPlacement(QStringLiteral("1"), QStringLiteral("0"));
}
