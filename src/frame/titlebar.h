#pragma once

#include <QPixmap>
#include <QWidget>

class ClickLabel;

namespace Ui {
class TitleBar;
}

// The head strip of the main window: the signed-in user's face, a sign-in label that turns
// into the user's name and city, and five small buttons. It only reports clicks. The main
// window keeps one as a member without showing it or listening to it.
class TitleBar : public QWidget
{
    Q_OBJECT

public:
    explicit TitleBar(QWidget* parent = nullptr);
    ~TitleBar() override;

Q_SIGNALS:
    void detailSig();
    void soundSig();
    void skinSig();
    void minSig();
    void closeSig();
    void loginSig(bool checked);

public Q_SLOTS:
    // true: the signed-in user's name, city and face; false changes nothing.
    void loginSlot(bool value);
    void getfaceSlot(qint64 userid);
    void loginClickSlot(ClickLabel* label);
    void on_btn_detail_clicked();
    void on_btn_sound_clicked();
    void on_btn_skin_clicked();
    void on_btn_min_clicked();
    void on_btn_close_clicked();

private:
    void showFace(const QString& path);

    Ui::TitleBar* m_ui;
    QPixmap m_picture;
};
