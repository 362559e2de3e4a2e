#include "facechoise.h"
#include "ui_facechoise.h"

#include <QAbstractButton>
#include <QApplication>

FaceChoise::FaceChoise(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_ui(new Ui::FaceChoise)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
}

FaceChoise::~FaceChoise()
{
    delete m_ui;
}

void FaceChoise::addFace(QAbstractButton* button, int row, int column)
{
    m_buttons.append(button);
    m_ui->gridLayout->addWidget(button, row, column);
}

void FaceChoise::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setFocus();
}

void FaceChoise::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // A click on one of its own buttons moves the focus inside; only a focus that leaves
    // the pop-up closes it.
    if (!isAncestorOf(QApplication::focusWidget()))
        hide();
}
