/*
 * Shows the update offer, its download and its outcome in one dialog driven by UpdateManager's
 * signals. At start-up, offerAtStart() waits for the manager's asynchronous check on a helper
 * object and builds a non-modal dialog only when an update is offered. showWhenChecked() opens an
 * existing dialog once its own check answers, and showUpdate() runs one modally for an answer
 * already known. prepare() fills the summary text and setPresentation() sets the label and buttons
 * for each presentation. The download slots move the progress bar in kilobytes, and doneSlot()
 * turns the result into a state, a message box, a close or a hide.
 */
#include "updatewidget.h"
#include "ui_updatewidget.h"

#include "desktop.h"
#include "mymessagebox.h"
#include "updatemanager.h"

#include <QDebug>
#include <QDir>
#include <QTextCursor>
#include <QTextDocument>

UpdateWidget::UpdateWidget(QWidget* parent)
    : TitleDialog(parent)
    , m_ui(new Ui::UpdateWidget)
    , m_manager(UpdateManager::instance())
{
    m_ui->setupUi(contextWidget());
    setTitleButtons(CloseButton);
    setTitle(QStringLiteral("在线升级"), true);
    setAttribute(Qt::WA_StyledBackground);
    setTitleIcon(QStringLiteral(":/images/update.png"));
    resize(440, 300);
    Desktop::centerWindow(this);

    connect(m_ui->btn_ok, &QPushButton::clicked, this, &UpdateWidget::close);
    connect(m_ui->btn_cancel, &QPushButton::clicked, this, &UpdateWidget::close);
    connect(m_ui->btn_download, &QPushButton::clicked, this, &UpdateWidget::download_clicked);
    // The manager's signals reach every open dialog; checkedSlot() ignores answers this dialog did
    // not ask for.
    if (m_manager) {
        connect(m_manager, &UpdateManager::downloadHeaderSig, this, &UpdateWidget::getheaderSlot);
        connect(m_manager, &UpdateManager::downloadProgressSig, this,
                &UpdateWidget::dataReadProgressSlot);
        connect(m_manager, &UpdateManager::downloadDoneSig, this, &UpdateWidget::doneSlot);
        connect(m_manager, &UpdateManager::checkedSig, this, &UpdateWidget::checkedSlot);
    }
}

UpdateWidget::~UpdateWidget()
{
    delete m_ui;
}

namespace {
// Becomes null by itself once the dialog deletes itself on close.
QPointer<UpdateWidget> g_startDialog;
// Start-up's wait for the version answer, while it lasts.
QPointer<QObject> g_startCheck;
} // namespace

void UpdateWidget::offerAtStart()
{
    UpdateManager* manager = UpdateManager::instance();
    // Does nothing while a start-up dialog is still alive, a start-up check is pending or a
    // download runs.
    if (!manager || g_startDialog || g_startCheck || manager->isDownloading())
        return;
    // No dialog is built before there is something to offer: building one costs the first
    // window a good part of its start, and most starts offer nothing.
    auto* wait = new QObject(manager);
    // The helper is a child of the manager, so the connection goes with it.
    g_startCheck = wait;
    connect(manager, &UpdateManager::checkedSig, wait, [wait](bool update) {
        if (g_startCheck != wait)
            return;
        // Clearing g_startCheck first means a second checkedSig that reaches this helper before
        // deleteLater() takes effect fails the check above and does nothing.
        g_startCheck = nullptr;
        wait->deleteLater();
        if (!update)
            return;
        // The offer comes beside the main window, which stays usable meanwhile.
        auto* dialog = new UpdateWidget;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        g_startDialog = dialog;
        dialog->prepare(true);
        dialog->setWindowModality(Qt::NonModal);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
    // check() joins a check already under way, so the helper receives that check's answer.
    manager->check();
}

UpdateWidget* UpdateWidget::startDialog()
{
    return g_startDialog;
}

void UpdateWidget::showUpdate(bool update)
{
    prepare(update);
    exec();
}

void UpdateWidget::showWhenChecked()
{
    // A dialog that is already visible is only brought to the front.
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    // A repeated call while this dialog waits starts nothing new.
    if (m_waitingForCheck)
        return;
    // A download under way needs no answer: its progress shows at once.
    if (!m_manager || m_manager->isDownloading()) {
        prepare(false);
        open();
        return;
    }
    // checkedSlot() prepares and opens the dialog when the answer comes.
    m_waitingForCheck = true;
    m_manager->check();
}

void UpdateWidget::checkedSlot(bool update)
{
    // An answer this dialog did not wait for (another one's check) opens nothing.
    if (!m_waitingForCheck)
        return;
    m_waitingForCheck = false;
    prepare(update);
    open();
}

void UpdateWidget::prepare(bool update)
{
    // A download under way (started from an earlier dialog) shows its progress instead.
    if (m_manager && m_manager->isDownloading()) {
        setPresentation(Downloading);
        return;
    }
    m_ui->edt_summary->clear();
    if (update) {
        // The service's text stays plain text.
        if (m_manager)
            m_ui->edt_summary->setPlainText(m_manager->versionInfo()->summary());
        setPresentation(UpdateAvailable);
    } else {
        appendParagraph(QStringLiteral("你的桌面客户端已经是最新的版本！"));
        appendParagraph(QStringLiteral("当前的版本号：") + offeredVersion());
        setPresentation(UpToDate);
    }
}

QString UpdateWidget::offeredVersion() const
{
    return m_manager ? m_manager->versionInfo()->version() : QString();
}

void UpdateWidget::appendParagraph(const QString& text)
{
    QTextCursor cursor(m_ui->edt_summary->document());
    cursor.movePosition(QTextCursor::End);
    // The first paragraph goes into the empty document without a block break before it.
    if (!m_ui->edt_summary->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}

void UpdateWidget::setPresentation(Presentation presentation)
{
    m_presentation = presentation;
    QString state;
    switch (presentation) {
    case UpdateAvailable:
        state = QStringLiteral("发现新版本：%1").arg(offeredVersion());
        break;
    case UpToDate:
        state = QStringLiteral("已是最新版本");
        break;
    case Downloading:
        state = QStringLiteral("正在下载新版本 %1，请稍候……").arg(offeredVersion());
        break;
    case Done:
        state = QStringLiteral("下载完成，正在启动安装程序……");
        break;
    case Failed:
        state = QStringLiteral("安装程序没有通过校验，没有启动。");
        break;
    case Refused:
        state = m_refusal;
        break;
    }
    m_ui->lbl_state->setText(state);

    // The download button stays visible while an offer is shown, but can be clicked only in
    // UpdateAvailable.
    const bool offering =
        presentation == UpdateAvailable || presentation == Downloading || presentation == Done;
    m_ui->btn_download->setVisible(offering);
    m_ui->btn_download->setEnabled(presentation == UpdateAvailable);
    m_ui->btn_cancel->setVisible(presentation == UpdateAvailable || presentation == Downloading);
    // Closing does not stop a download; the button says so.
    m_ui->btn_cancel->setText(presentation == Downloading ? QStringLiteral("后台下载")
                                                          : QStringLiteral("以后再说"));
    m_ui->btn_ok->setVisible(!offering);
    m_ui->progressBar->setVisible(presentation == Downloading || presentation == Done);
    // A busy indicator (maximum 0) is left as it is.
    if (presentation == Done && m_ui->progressBar->maximum() > 0)
        m_ui->progressBar->setValue(m_ui->progressBar->maximum());
}

void UpdateWidget::download_clicked()
{
    // Disabled first, so a second click cannot start another download.
    m_ui->btn_download->setEnabled(false);
    if (!m_manager)
        return;
    // A file that cannot be created leaves the dialog open with the button disabled.
    if (!m_manager->isDownloading() && !m_manager->startDownload())
        return;
    // A range of 0 to 0 shows a busy indicator until a length arrives.
    m_ui->progressBar->setRange(0, 0);
    m_ui->progressBar->setValue(0);
    setPresentation(Downloading);
}

void UpdateWidget::getheaderSlot(qint64 contentLength)
{
    qDebug() << "getheaderSlot->" << contentLength;
    if (contentLength <= 0)
        return;
    // Kilobytes; a file under one keeps a bar rather than a busy indicator.
    m_ui->progressBar->setRange(0, int(qMax<qint64>(1, contentLength / 1024)));
}

void UpdateWidget::dataReadProgressSlot(qint64 done, qint64 total)
{
    // A length first learnt from progress still switches the bar from busy to a scale.
    if (m_ui->progressBar->maximum() == 0 && total > 0)
        getheaderSlot(total);
    if (m_ui->progressBar->maximum() > 0)
        m_ui->progressBar->setValue(int(qMin<qint64>(done / 1024, m_ui->progressBar->maximum())));
}

void UpdateWidget::doneSlot(int result)
{
    qDebug() << "UpdateWidget::doneSlot,canceled..." << (result == UpdateManager::DownloadFailed);
    // DownloadFailed closes the dialog. The results left for default, InstallerStarted and
    // StartFailed, show Done and hide the dialog, since the manager then ends the program.
    switch (result) {
    case UpdateManager::DownloadFailed:
        close();
        break;
    case UpdateManager::DigestMismatch:
        setPresentation(Failed);
        tellDigestProblem();
        break;
    case UpdateManager::NoUpdateKey:
    case UpdateManager::SignatureInvalid:
        tellRefusal(result);
        break;
    default:
        setPresentation(Done);
        hide();
        break;
    }
}

void UpdateWidget::tellRefusal(int result)
{
    // The refusal text is kept so that setPresentation(Refused) can show it in the state label.
    m_refusal = result == UpdateManager::NoUpdateKey
                    ? QStringLiteral("未配置升级公钥，无法验证升级包。")
                    : QStringLiteral("升级包签名无法验证，已停止升级。");
    setPresentation(Refused);
    MyMessageBox::error(this, QStringLiteral("系统提示"), m_refusal);
}

void UpdateWidget::tellDigestProblem()
{
    // digestMissing() separates an offer without a digest from a file whose digest differs; both
    // messages name the path of the kept file.
    const QString text =
        m_manager->digestMissing()
            ? QStringLiteral("服务器没有提供安装程序的校验值，为安全起见，安装程序没有启动。\n"
                             "文件保留在：%1")
            : QStringLiteral("下载的安装程序没有通过校验，可能已损坏或被篡改，没有启动。\n"
                             "文件保留在：%1");
    MyMessageBox::error(this, QStringLiteral("系统提示"),
                        text.arg(QDir::toNativeSeparators(m_manager->installerPath())));
}
