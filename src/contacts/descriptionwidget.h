#pragma once

#include <QWidget>

class QPushButton;

namespace Ui {
class DescriptionWidget;
}

// What an empty contact list says instead of rows: texts and flat buttons in one line.
class DescriptionWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DescriptionWidget(QWidget* parent = nullptr);
    ~DescriptionWidget() override;

    void addLabel(const QString& text);
    QPushButton* addButton(const QString& text);

private:
    Ui::DescriptionWidget* ui;
};
