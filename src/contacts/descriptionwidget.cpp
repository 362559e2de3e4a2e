/*
 * Builds the line shown in place of a list's rows. Each added label or flat button goes into the
 * form's container and its layout in call order, so a sentence is laid out piece by piece.
 */
#include "descriptionwidget.h"

#include "ui_descriptionwidget.h"

#include <QLabel>
#include <QPushButton>

DescriptionWidget::DescriptionWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::DescriptionWidget)
{
    ui->setupUi(this);
}

DescriptionWidget::~DescriptionWidget()
{
    delete ui;
}

void DescriptionWidget::addLabel(const QString& text)
{
    auto* label = new QLabel(text, ui->containerwidget);
    // Plain text, so any markup in a string shows as written.
    label->setTextFormat(Qt::PlainText);
    ui->containerwidget->layout()->addWidget(label);
}

QPushButton* DescriptionWidget::addButton(const QString& text)
{
    auto* button = new QPushButton(text, ui->containerwidget);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    // A link in the sentence, not a button's usual width.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(text) + 8);
    ui->containerwidget->layout()->addWidget(button);
    return button;
}
