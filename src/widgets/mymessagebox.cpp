#include "mymessagebox.h"
#include "ui_messagebox.h"

#include <QFontMetrics>
#include <QPushButton>

#include <algorithm>

namespace {
const QString kOkText = QStringLiteral("确定");
const QString kCancelText = QStringLiteral("取消");
const int kBoxWidth = 300;
const int kBoxHeight = 150;
const int kWidestPlainLine = 400;
const int kTextMargin = 100;
} // namespace

MyMessageBox::MyMessageBox(QWidget* parent)
    : TitleDialog(parent)
    , m_ui(new Ui::MessageBox)
{
    m_ui->setupUi(contextWidget());
    setMinimumSize(kBoxWidth, kBoxHeight);
    resize(kBoxWidth, kBoxHeight);
    setTitle(QString(), false);
    setTitleIcon(QStringLiteral(":/images/title.png"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    connect(m_ui->buttonBox, &QDialogButtonBox::clicked, this,
            [this](QAbstractButton* button) { m_clickedButton = button; });
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &MyMessageBox::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &MyMessageBox::reject);
}

MyMessageBox::~MyMessageBox()
{
    delete m_ui;
}

void MyMessageBox::setText(const QString& text)
{
    m_ui->messageLabel->setText(text);

    // Measure with the font the skin gives the label, which arrives with polishing.
    m_ui->messageLabel->ensurePolished();
    const QFontMetrics metrics(m_ui->messageLabel->font());
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    if (widest > kWidestPlainLine)
        resize(widest + kTextMargin, height());
}

void MyMessageBox::setIcon(const QString& path)
{
    // A missing picture leaves the place empty rather than failing.
    m_ui->pixmapLabel->setPixmap(QPixmap(path));
}

QPushButton* MyMessageBox::addButton(const QString& text, QDialogButtonBox::ButtonRole role)
{
    QPushButton* button = m_ui->buttonBox->addButton(text, role);
    button->setFixedSize(75, 23);
    return button;
}

int MyMessageBox::run(QWidget* parent, const QString& title, const QString& text,
                      const QString& icon, bool withCancel, bool* confirmed)
{
    MyMessageBox box(parent);
    box.setFixedHeight(kBoxHeight);
    box.setTitle(title, true);
    box.setText(text);
    box.setIcon(icon);
    box.m_ui->buttonBox->clear();
    QPushButton* ok = box.addButton(kOkText, QDialogButtonBox::AcceptRole);
    if (withCancel)
        box.addButton(kCancelText, QDialogButtonBox::RejectRole);
    const int result = box.exec();
    if (confirmed)
        *confirmed = box.clickedButton() == ok;
    return result;
}

bool MyMessageBox::question(QWidget* parent, const QString& title, const QString& text)
{
    bool confirmed = false;
    run(parent, title, text, QStringLiteral(":/images/attention-ask.png"), true, &confirmed);
    return confirmed;
}

int MyMessageBox::information(QWidget* parent, const QString& title, const QString& text)
{
    return run(parent, title, text, QStringLiteral(":/images/attention-ok.png"), false);
}

int MyMessageBox::error(QWidget* parent, const QString& title, const QString& text)
{
    return run(parent, title, text, QStringLiteral(":/images/attention-mistake.png"), false);
}

int MyMessageBox::warning(QWidget* parent, const QString& title, const QString& text)
{
    return run(parent, title, text, QStringLiteral(":/images/attention-warn.png"), false);
}
