#include "titledialog.h"
#include "ui_titlewidget.h"

#include <QApplication>
#include <QBitmap>
#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <utility>

TitleDialog::TitleDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_ui(new Ui::TitleWidget)
{
    m_ui->setupUi(this);
    setModal(true);

    // The skin draws the title buttons itself; without one, the style's glyphs stand in.
    if (qApp->styleSheet().isEmpty()) {
        const std::pair<QToolButton*, QStyle::StandardPixmap> glyphs[] = {
            {m_ui->minButton, QStyle::SP_TitleBarMinButton},
            {m_ui->normalButton, QStyle::SP_TitleBarNormalButton},
            {m_ui->maxButton, QStyle::SP_TitleBarMaxButton},
            {m_ui->closeButton, QStyle::SP_TitleBarCloseButton}};
        for (const auto& [button, pixmap] : glyphs)
            button->setIcon(style()->standardIcon(pixmap, nullptr, button));
    }

    connect(m_ui->closeButton, &QToolButton::clicked, this, &TitleDialog::close);
    connect(m_ui->maxButton, &QToolButton::clicked, this, &TitleDialog::showMaximizedOrNormal);
    connect(m_ui->normalButton, &QToolButton::clicked, this, &TitleDialog::showMaximizedOrNormal);
    connect(m_ui->minButton, &QToolButton::clicked, this, &TitleDialog::showMinimized);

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
    m_titleButtons = buttons;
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
        m_ui->title->clear();
        return;
    }
    m_ui->title->setPixmap(
        pixmap.scaled(m_ui->title->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void TitleDialog::showMaximizedOrNormal()
{
    if (isMaximized()) {
        showNormal();
        if (y() < 0)
            move(x(), 0);
    } else {
        showMaximized();
    }
    updateTitleButtons();
}

void TitleDialog::updateTitleButtons()
{
    const bool maximizable = m_titleButtons & MaxButton;
    m_ui->closeButton->setVisible(m_titleButtons & CloseButton);
    m_ui->maxButton->setVisible(maximizable && !isMaximized());
    m_ui->normalButton->setVisible(maximizable && isMaximized());
    m_ui->minButton->setVisible(m_titleButtons & MinButton);
}

bool TitleDialog::inTitleBar(const QPoint& pos) const
{
    return m_ui->titleWidget->geometry().contains(pos);
}

bool TitleDialog::onTitleButton(const QPoint& pos) const
{
    const QPoint inBar = m_ui->titleWidget->mapFrom(this, pos);
    for (const QWidget* button :
         {m_ui->minButton, m_ui->normalButton, m_ui->maxButton, m_ui->closeButton}) {
        if (button->isVisible() && button->geometry().contains(inBar))
            return true;
    }
    return false;
}

void TitleDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !isMaximized()) {
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        if (inTitleBar(event->position().toPoint()))
            m_dragging = true;
    }
    event->accept();
}

void TitleDialog::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && !isMaximized() && m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
    event->accept();
}

void TitleDialog::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    event->accept();
}

void TitleDialog::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if ((m_titleButtons & MaxButton) && inTitleBar(pos) && !onTitleButton(pos))
        showMaximizedOrNormal();
    event->accept();
}

void TitleDialog::paintEvent(QPaintEvent* event)
{
    // setMask() schedules a repaint, so the mask is rebuilt only when the size changed;
    // otherwise every paint would trigger the next one.
    if (m_maskSize != size()) {
        m_maskSize = size();
        QBitmap mask(size());
        mask.fill(Qt::color0);
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::color1);
        painter.drawRoundedRect(mask.rect(), 1, 2, Qt::RelativeSize);
        painter.end();
        setMask(mask);
    }
    QDialog::paintEvent(event);
}

void TitleDialog::showEvent(QShowEvent* event)
{
    updateTitleButtons();
    QDialog::showEvent(event);
}

void TitleDialog::closeEvent(QCloseEvent* event)
{
    m_dragging = false;
    QDialog::closeEvent(event);
}
