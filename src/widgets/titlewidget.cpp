/*
 * Sets up the frameless tip window. The constructor applies the dialog skin, builds the form, and
 * hands the form's title bar and four buttons to a TitleFrame. The frame clips the window to a
 * rounded mask and starts drags only from the title bar. The buttons are then wired to close,
 * minimize and the maximize toggle. The flags that say which buttons show are kept in the frame,
 * so setTitleButtons stores them there and applies them at once.
 */
#include "titlewidget.h"
#include "skin.h"
#include "ui_titlewidget.h"

#include <QPainter>

TitleWidget::TitleWidget(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_ui(new Ui::TitleWidget)
    , m_frame(this, true, [](QPainter& painter, const QRect& rect) {
        // With Qt::RelativeSize, the radii 3 and 3 are percentages of half the width and half the
        // height, so the corners grow as the window grows.
        painter.drawRoundedRect(rect, 3, 3, Qt::RelativeSize);
    })
{
    Skin::apply(this, Skin::Sheet::Dialog);
    m_ui->setupUi(this);
    const TitleFrame::Buttons buttons = {m_ui->minButton, m_ui->normalButton, m_ui->maxButton,
                                         m_ui->closeButton};
    // This comes after setupUi because the title bar and buttons only exist once the form is
    // built.
    m_frame.setTitleBar(m_ui->titleWidget, buttons);
    TitleFrame::useStyleGlyphs(buttons);
    setAttribute(Qt::WA_StyledBackground);
    setTitle(QStringLiteral("信息提示"));

    connect(m_ui->closeButton, &QToolButton::clicked, this, &TitleWidget::close);
    connect(m_ui->maxButton, &QToolButton::clicked, this, &TitleWidget::showMaximizedOrNormal);
    connect(m_ui->normalButton, &QToolButton::clicked, this, &TitleWidget::showMaximizedOrNormal);
    connect(m_ui->minButton, &QToolButton::clicked, this, &TitleWidget::showMinimized);

    // Applies the default flags, so the buttons are right even if setTitleButtons is never called.
    m_frame.updateButtons();
}

TitleWidget::~TitleWidget()
{
    delete m_ui;
}

QWidget* TitleWidget::contextWidget() const
{
    return m_ui->contextWidget;
}

void TitleWidget::setTitleButtons(int flags)
{
    m_frame.setFlags(flags);
    m_frame.updateButtons();
}

void TitleWidget::setTitle(const QString& text)
{
    setWindowTitle(text);
    m_ui->titleLabel->setText(text);
}

void TitleWidget::showMaximizedOrNormal()
{
    m_frame.toggleMaximized();
}
