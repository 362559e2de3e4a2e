/*
 * An about box built inside TitleDialog's content widget. Its version text is filled in from a
 * replaceable provider each time the box is shown.
 */
#include "aboutwidget.h"
#include "ui_aboutwidget.h"

#include "desktop.h"

#include <QCoreApplication>

namespace {
// The update manager points this at its installed-version record once it exists.
std::function<QString()>& versionProvider()
{
    // A function-local static, so the provider exists on first use. It starts out as the
    // application version.
    static std::function<QString()> provider = [] {
        return QCoreApplication::applicationVersion();
    };
    return provider;
}
} // namespace

AboutWidget::AboutWidget(QWidget* parent)
    : TitleDialog(parent)
    , m_ui(new Ui::AboutWidget)
{
    m_ui->setupUi(contextWidget());
    setTitleButtons(CloseButton);
    setTitle(QStringLiteral("关于"), true);
    setAttribute(Qt::WA_StyledBackground);
    setTitleIcon(QStringLiteral(":/images/title.png"));

    const QPixmap logo(QStringLiteral(":/images/logo.png"));
    if (!logo.isNull())
        m_ui->lbl_logo->setPixmap(logo);

    resize(360, 200);
    Desktop::centerWindow(this);

    connect(m_ui->btn_ok, &QPushButton::clicked, this, &AboutWidget::ok_clicked);
}

AboutWidget::~AboutWidget()
{
    delete m_ui;
}

void AboutWidget::setVersionProvider(std::function<QString()> provider)
{
    // Affects every box shown afterwards, since the text is read in showEvent. An empty function
    // leaves only the prefix.
    versionProvider() = std::move(provider);
}

void AboutWidget::ok_clicked()
{
    close();
}

void AboutWidget::showEvent(QShowEvent* event)
{
    TitleDialog::showEvent(event);
    const auto& provider = versionProvider();
    // Read on every show, not in the constructor, so a box shown again picks up a provider set
    // meanwhile.
    m_ui->lbl_version->setText(QStringLiteral("版本号：") + (provider ? provider() : QString()));
}
