/*
 * Builds the shell shared by the program's dialogs. It applies the Dialog sheet before setupUi
 * creates any children, then hands the title bar and its four buttons to a TitleFrame. The frame
 * drags the window, rounds it with a mask, and shows or hides the buttons. Subclasses build their
 * forms inside contextWidget() and change the buttons through setTitleButtons().
 */
#include "titledialog.h"
#include "skin.h"
#include "ui_titlewidget.h"

#include <QDebug>
#include <QPainter>
#include <QToolButton>

namespace {
TitleFrame::Buttons titleButtonsOf(const Ui::TitleWidget* ui)
{
    return {ui->minButton, ui->normalButton, ui->maxButton, ui->closeButton};
}
} // namespace

TitleDialog::TitleDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_ui(new Ui::TitleWidget)
    , m_frame(this, true, [](QPainter& painter, const QRect& rect) {
        // Qt::RelativeSize reads the radii as percentages of half the width and height. For the
        // 300 by 150 message box, that gives 1.5 by 1.5 pixels.
        painter.drawRoundedRect(rect, 1, 2, Qt::RelativeSize);
    })
{
    Skin::apply(this, Skin::Sheet::Dialog);
    m_ui->setupUi(this);
    m_frame.setTitleBar(m_ui->titleWidget, titleButtonsOf(m_ui));
    setModal(true);
    // Only the close button is offered by default; subclasses widen this with setTitleButtons().
    m_frame.setFlags(CloseButton);
    // This does nothing when the application has a style sheet.
    TitleFrame::useStyleGlyphs(titleButtonsOf(m_ui));

    connect(m_ui->closeButton, &QToolButton::clicked, this, &TitleDialog::close);
    connect(m_ui->maxButton, &QToolButton::clicked, this, &TitleDialog::showMaximizedOrNormal);
    connect(m_ui->normalButton, &QToolButton::clicked, this, &TitleDialog::showMaximizedOrNormal);
    connect(m_ui->minButton, &QToolButton::clicked, this, &TitleDialog::showMinimized);

    // Sets the initial visibility; the frame updates the buttons again on every Show event.
    updateTitleButtons();
}

TitleDialog::~TitleDialog()
{
    delete m_ui;
}

QWidget* TitleDialog::contextWidget() const
{
    return m_ui->contextWidget;
}

void TitleDialog::setTitleButtons(int buttons)
{
    m_frame.setFlags(buttons);
}

void TitleDialog::setTitle(const QString& text, bool visible)
{
    setWindowTitle(text);
    m_ui->titleLabel->setText(text);
    m_ui->titleLabel->setVisible(visible);
}

void TitleDialog::setTitleIcon(const QString& path)
{
    const QPixmap pixmap(path);
    if (pixmap.isNull()) {
        qDebug() << "setTitleIcon->missing:" << path;
        // A missing picture clears the label rather than leaving an earlier icon in place.
        m_ui->title->clear();
        return;
    }
    // Stretched to the label's current size, ignoring the picture's aspect ratio.
    m_ui->title->setPixmap(
        pixmap.scaled(m_ui->title->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void TitleDialog::showMaximizedOrNormal()
{
    m_frame.toggleMaximized();
}

void TitleDialog::updateTitleButtons()
{
    m_frame.updateButtons();
}
