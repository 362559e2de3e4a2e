#pragma once

#include "globalhotkey.h"
#include "titledialog.h"

#include <QPointer>

namespace Ui {
class Options;
}

// The settings dialog: the preferences of config.ini, start with the session, wallpaper
// placement and what closing the main window does. Start with the session and the placement
// act at the click; the rest waits for apply or OK, which save config.ini and emit saveSig()
// so that the hotkey is registered again. The controls are loaded once: a reopened dialog
// shows them as they were left, saved or not. Where the desktop gives no global hotkey, a
// line under the preferences says so; where it does, nothing about the hotkey shows.
class Options : public TitleDialog
{
    Q_OBJECT

public:
    explicit Options(QWidget* parent = nullptr);
    ~Options() override;

    // Shows what the hotkey can be on this desktop now, and follows its changes.
    void setHotkey(GlobalHotkey* hotkey);

Q_SIGNALS:
    void saveSig();

public Q_SLOTS:
    void cancel_clicked();
    void ok_clicked();
    void apply_clicked();
    void rb_hide_clicked(bool checked);
    void rb_close_clicked(bool checked);
    void on_btn_close_clicked();
    void autoRun_clicked(bool checked);
    void middle_clicked(bool checked);
    void stretch_clicked(bool checked);
    void tile_clicked(bool checked);
    void showHotkeyAvailability(GlobalHotkey::Availability availability);

private:
    void loadControls();
    void save();

    Ui::Options* m_ui;
    QPointer<GlobalHotkey> m_hotkey;
    bool m_closeHide = true; // pending until saved
};
