/*
 * Builds the program's message boxes on a TitleDialog, with the form from ui_messagebox placed in
 * the dialog's context area. prepare() fills in the title, text, icon and a fresh set of buttons.
 * The static helpers pass a box that lives on the stack to run(), which calls exec() and reports
 * whether the button that closed the box was the OK button returned by prepare(). notify() instead
 * makes a box on the heap, opens it without blocking and lets it delete itself when closed.
 */
#include "mymessagebox.h"
#include "ui_messagebox.h"

#include <QFontMetrics>
#include <QPushButton>

#include <algorithm>

namespace {
const QString kOkText = QStringLiteral("确定");
const QString kCancelText = QStringLiteral("取消");
const QString kInformationIcon = QStringLiteral(":/images/attention-ok.png");
const QString kErrorIcon = QStringLiteral(":/images/attention-mistake.png");
const QString kWarningIcon = QStringLiteral(":/images/attention-warn.png");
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

    // clicked is emitted before accepted or rejected, so the pressed button is recorded before
    // exec() returns. Closing from the title bar leaves the pointer null.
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
    // Only widening happens here. For example, a widest line of 520 pixels makes the box 620 wide,
    // while one of 380 pixels keeps the current width. The height is left unchanged.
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
    // Every button gets the same 75 by 23 size whatever its text.
    button->setFixedSize(75, 23);
    return button;
}

QPushButton* MyMessageBox::prepare(const QString& title, const QString& text, const QString& icon,
                                   bool withCancel)
{
    // Pins the height at 150 so that setText's resize can change only the width.
    setFixedHeight(kBoxHeight);
    setTitle(title, true);
    setText(text);
    setIcon(icon);
    // Clearing first stops buttons from an earlier prepare() stacking up in the same box.
    m_ui->buttonBox->clear();
    QPushButton* ok = addButton(kOkText, QDialogButtonBox::AcceptRole);
    if (withCancel)
        addButton(kCancelText, QDialogButtonBox::RejectRole);
    // The caller compares clickedButton() against this pointer to know whether OK closed the box.
    return ok;
}

int MyMessageBox::run(QWidget* parent, const QString& title, const QString& text,
                      const QString& icon, bool withCancel, bool* confirmed)
{
    MyMessageBox box(parent);
    QPushButton* ok = box.prepare(title, text, icon, withCancel);
    // The result is Accepted from 确定 and Rejected from 取消 or from closing the window, since
    // QDialog rejects on close.
    const int result = box.exec();
    if (confirmed)
        *confirmed = box.clickedButton() == ok;
    return result;
}

bool MyMessageBox::question(QWidget* parent, const QString& title, const QString& text)
{
    bool confirmed = false;
    // confirmed starts false, so it stays false for 取消 and for a title-bar close, where
    // clickedButton() is null.
    run(parent, title, text, QStringLiteral(":/images/attention-ask.png"), true, &confirmed);
    return confirmed;
}

int MyMessageBox::information(QWidget* parent, const QString& title, const QString& text)
{
    return run(parent, title, text, kInformationIcon, false);
}

int MyMessageBox::error(QWidget* parent, const QString& title, const QString& text)
{
    return run(parent, title, text, kErrorIcon, false);
}

int MyMessageBox::warning(QWidget* parent, const QString& title, const QString& text)
{
    return run(parent, title, text, kWarningIcon, false);
}

MyMessageBox* MyMessageBox::notify(QWidget* parent, const QString& title, const QString& text,
                                   Icon icon)
{
    // The box is made on the heap because this returns before the box closes. WA_DeleteOnClose
    // frees it at close, and a deleted parent frees it earlier.
    auto* box = new MyMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Any icon value other than Error or Information falls through to the warning picture.
    box->prepare(title, text,
                 icon == Icon::Error         ? kErrorIcon
                 : icon == Icon::Information ? kInformationIcon
                                             : kWarningIcon,
                 false);
    box->open(); // window-modal
    return box;
}
