#pragma once

#include "titledialog.h"

#include <functional>

namespace Ui {
class AboutWidget;
}

// The about box: product name, installed version and copyright.
class AboutWidget : public TitleDialog
{
    Q_OBJECT

public:
    explicit AboutWidget(QWidget* parent = nullptr);
    ~AboutWidget() override;

    // Where the installed version comes from; the application version until replaced.
    static void setVersionProvider(std::function<QString()> provider);

public slots:
    void ok_clicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Ui::AboutWidget* m_ui;
};
